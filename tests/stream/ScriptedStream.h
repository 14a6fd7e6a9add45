// Feeds a parser from a script of byte chunks instead of a socket, the way
// the reader's receive step would: each receive appends the next chunk (or,
// with a byte count, up to that many of the bytes still to come); when the
// script is done the peer has closed (0 once), and a receive after that fails
// with the wait error, as on a socket the reader has closed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "recorder/stream/HTTPInputThread.h"
#include "recorder/stream/StreamParser.h"
#include "tests/stream/NotifiedValue.h"

namespace norvista::testing {

struct TPosted {
  int msg;
  int value;  // NotifiedValue
  bool operator==(const TPosted&) const = default;
};

class TScriptedStream {
 public:
  static constexpr std::int32_t kMaxBuffered = THTTPInputThread::kMaxBuffered;

  explicit TScriptedStream(std::vector<std::string> chunks) : m_chunks(std::move(chunks)) { m_parser.Reset(); }

  TStreamParser& Parser() { return m_parser; }
  TBuffer& Buffer() { return m_buffer; }
  const std::vector<TPosted>& Posted() const { return m_posted; }

  // Every frame the parser cuts until it answers -1 (at most `limit`).
  std::vector<std::string> Frames(bool byMarkers = false, int limit = 10'000) {
    std::vector<std::string> frames;
    while (static_cast<int>(frames.size()) < limit) {
      const int length = byMarkers ? m_parser.NextFrameByMarkers() : m_parser.NextFrame();
      if (length <= 0) break;
      const auto* p = m_buffer.Take(length);
      frames.emplace_back(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
    }
    return frames;
  }

 private:
  int Receive(TBuffer& buffer, std::int32_t count) {
    if (m_closed) {
      m_posted.push_back({kWmError, ErrorNumber(TCamErrorCode::Select)});
      return -1;
    }
    if (m_next >= m_chunks.size()) {
      m_closed = true;
      m_parser.Reset();
      return 0;
    }
    std::string& chunk = m_chunks[m_next];
    std::string part = chunk;
    if (count > 0 && static_cast<size_t>(count) < chunk.size()) {
      part = chunk.substr(0, static_cast<size_t>(count));
      chunk.erase(0, static_cast<size_t>(count));
    } else {
      ++m_next;
    }
    if (buffer.Count() >= kMaxBuffered) return -1;
    buffer.Append(part.data(), static_cast<std::int32_t>(part.size()));
    return static_cast<int>(part.size());
  }

  std::vector<std::string> m_chunks;
  size_t m_next = 0;
  bool m_closed = false;
  std::vector<TPosted> m_posted;
  TBuffer m_buffer;
  TStreamParser m_parser{m_buffer,
                         TStreamParser::TCallbacks{[this](TBuffer& b, std::int32_t c) { return Receive(b, c); },
                                                   [this](const TNotification& n) {
                                                     m_posted.push_back({n.Msg(), NotifiedValue(n)});
                                                   },
                                                   [] { return false; }}};
};

}  // namespace norvista::testing
