/*
 * Holds received bytes in one block between a read and a write pointer. Append copies behind the
 * unread bytes, first moving them to the front or into a larger block. Take and Skip only advance
 * the read pointer.
 */
#include "recorder/stream/Buffer.h"

#include <algorithm>
#include <cstring>

namespace norvista {

TBuffer::TBuffer(std::int32_t capacity)
    : m_block(std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(std::max(capacity, 0)))),
      m_capacity(std::max(capacity, 0)),
      m_read(m_block.get()),
      m_write(m_block.get()) {}

std::int32_t TBuffer::Append(const void* data, std::int32_t n) {
  if (n <= 0) return Count();
  const std::int32_t count = Count();
  const std::int32_t free = m_capacity - count;
  const std::int32_t tail = static_cast<std::int32_t>(m_block.get() + m_capacity - m_write);
  // Example: capacity 10, read at 4, write at 8. With n = 3 the 4 unread bytes move to the front
  // and the write ends at 7; with n = 6 the block grows to 16.
  if (n >= free) {
    // Grow by exactly what was asked for; the new block starts zeroed.
    const std::int32_t capacity = m_capacity + n;
    auto block = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(capacity));
    if (count > 0) std::memcpy(block.get(), m_read, static_cast<std::size_t>(count));
    m_block = std::move(block);
    m_capacity = capacity;
    m_read = m_block.get();
    m_write = m_read + count;
  } else if (n > tail) {
    std::memmove(m_block.get(), m_read, static_cast<std::size_t>(count));
    m_read = m_block.get();
    m_write = m_read + count;
  }
  std::memcpy(m_write, data, static_cast<std::size_t>(n));
  m_write += n;
  return Count();
}

const std::uint8_t* TBuffer::Take(std::int32_t n) {
  const std::uint8_t* start = m_read;
  Skip(n);
  return start;
}

std::int32_t TBuffer::Skip(std::int32_t n) {
  // Clamped, so a negative n consumes nothing and Take of too much returns only Count() valid
  // bytes.
  n = std::clamp(n, 0, Count());
  m_read += n;
  return n;
}

void TBuffer::Clear() {
  m_read = m_block.get();
  m_write = m_block.get();
}

}  // namespace norvista
