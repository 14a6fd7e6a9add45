// A whole file mapped read-only, for reading scenes back: scenes may be
// large, and they are walked byte by byte without copying them.
// The view holds the file as it was when it was mapped; bytes appended later
// are not seen. An empty file gives an empty view.
//
// One thread at a time. Owns the mapping; the file itself is closed as soon
// as it is mapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace norvista::archive {

class TMappedFile {
 public:
  TMappedFile() = default;
  ~TMappedFile();
  TMappedFile(const TMappedFile&) = delete;
  TMappedFile& operator=(const TMappedFile&) = delete;

  // False (with `error` set) when the file cannot be opened or mapped.
  bool Open(const std::string& path, std::string& error);
  std::span<const std::uint8_t> Bytes() const { return {m_data, m_size}; }
  std::size_t Size() const { return m_size; }

 private:
  void Close();

  const std::uint8_t* m_data = nullptr;
  std::size_t m_size = 0;
};

}  // namespace norvista::archive
