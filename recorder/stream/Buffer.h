// The receive buffer of a stream reader: one contiguous block with a read
// and a write position, so a whole frame can be handed on as a pointer and a
// length without copying.
//
// Bytes handed out by Take (and everything between Data and WriteEnd) stay
// where they are until the next Append or Clear: a frame delivered to the
// camera is read in place while the reader waits.
//
// Used by the reader's thread only. Owns its block.
#pragma once

#include <cstdint>
#include <memory>

namespace norvista {

class TBuffer {
 public:
  explicit TBuffer(std::int32_t capacity = 0);

  // Copies n bytes behind the unread ones, making room first: a block that
  // is too small grows by exactly n; one with room in front of the unread
  // bytes is compacted. Returns the new count.
  std::int32_t Append(const void* data, std::int32_t n);
  // Consumes up to n bytes and returns where they start.
  const std::uint8_t* Take(std::int32_t n);
  // Consumes up to n bytes; returns how many.
  std::int32_t Skip(std::int32_t n);
  void Clear();

  std::int32_t Count() const { return static_cast<std::int32_t>(m_write - m_read); }
  std::int32_t Capacity() const { return m_capacity; }
  const std::uint8_t* Data() const { return m_read; }
  const std::uint8_t* WriteEnd() const { return m_write; }

 private:
  std::unique_ptr<std::uint8_t[]> m_block;
  std::int32_t m_capacity;
  std::uint8_t* m_read;
  std::uint8_t* m_write;
};

}  // namespace norvista
