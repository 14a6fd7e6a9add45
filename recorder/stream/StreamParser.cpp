/*
 * Turns the bytes in the shared receive buffer into JPEG frame lengths, pulling more bytes only
 * through the receive callback and reporting errors and the stream mode through the post callback.
 * NextFrame drives a state machine: state 0 clears the response fields, 1 reads the response
 * header and picks single or multipart mode, 2 clears the part fields, 3 reads a part header, and
 * 4 measures the body. Before each step, NextFrame asks the stopped callback. ScanHeader consumes
 * header lines as it matches them, but a body is only measured: the caller consumes the returned
 * length, so in multipart mode the next part header starts at the boundary. NextFrameByMarkers
 * ignores HTTP and measures the stretch from an FF D8 pair to the next FF D9 pair.
 */
#include "recorder/stream/StreamParser.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <string_view>

#include "common/TextUtils.h"

namespace norvista {

namespace {

// These line-break runs close a response header block; a run matching none of them counts as the
// break between two lines. Part blocks accept fewer forms.
constexpr std::string_view kResponseEndRuns[] = {"\n\n", "\r\n\n", "\r\n\r\n", "\r\n\r\n\r\n", "\r\n\r\n\n\n"};
constexpr std::string_view kPartEndRuns[] = {"\n\n", "\r\n\r\n", "\r\n\r\n\n\n"};

bool IsLineBreak(std::uint8_t c) { return c == '\r' || c == '\n'; }

// Compares only the prefix's length, ignoring ASCII case, so "content-TYPE:" matches the wanted
// "Content-type:"; an empty prefix matches every line.
bool StartsWithNoCase(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const auto a = static_cast<unsigned char>(line[i]);
    const auto b = static_cast<unsigned char>(prefix[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

bool IsJpegType(std::string_view type) {
  return SameText(type, "image/jpeg") || SameText(type, "image/jpg") || SameText(type, "image/pjpeg");
}

// Drops leading spaces only, not tabs, and reports how many went through `skipped`, which the
// response header uses to require a space after the Content-length colon.
std::string_view SkipBlanks(std::string_view text, size_t* skipped = nullptr) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (skipped != nullptr) *skipped = i;
  return text.substr(i);
}

// Leading decimal digits; none gives 0. Saturates instead of overflowing.
std::int64_t LeadingNumber(std::string_view text) {
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // The cap keeps every parsed length within int32, so the later casts of a body length fit;
    // 99999999999 gives 2147483647.
    v = std::min<std::int64_t>(v * 10 + (c - '0'), std::numeric_limits<std::int32_t>::max());
  }
  return v;
}

// The whole text as a decimal number; anything else gives 0.
std::int64_t WholeNumber(std::string_view text) {
  if (text.empty()) return 0;
  for (char c : text)
    if (c < '0' || c > '9') return 0;
  return LeadingNumber(text);
}

}  // namespace

TStreamParser::TStreamParser(TBuffer& buffer, TCallbacks callbacks)
    : m_buffer(buffer),
      m_callbacks(std::move(callbacks)),
      m_responseWanted{{"HTTP/", &m_statusLine, false},
                       {"Connection:", &m_connection, false},
                       {"Content-length:", &m_contentLength, false},
                       {"Content-type:", &m_contentType, false}},
      m_partWanted{{"Content-length:", &m_contentLength, false}, {"Content-type:", &m_contentType, false}} {}

// The next NextFrame call then clears every header field and reads a fresh response header.
void TStreamParser::Reset() {
  m_state = 0;
  m_mode = SINGLE_JPEG;
}

bool TStreamParser::StartsAsJpeg() const {
  return m_buffer.Count() < 2 || (m_buffer.Data()[0] == 0xFF && m_buffer.Data()[1] == 0xD8);
}

TStreamParser::TScan TStreamParser::ScanHeader(bool response, TWanted* wanted, int wantedCount, size_t valueLimit) {
  for (;;) {
    const std::uint8_t* p = m_buffer.Data();
    std::int32_t count = m_buffer.Count();
    std::int32_t run = 0;
    while (run < count && IsLineBreak(p[run])) ++run;
    // A run ends the block only after at least one line, so the line break left after the previous
    // part's body is skipped, not taken as an empty header.
    if (m_lineCount > 0 && run > 0) {
      const std::string_view runText(reinterpret_cast<const char*>(p), static_cast<size_t>(run));
      bool end = false;
      if (response) {
        for (auto e : kResponseEndRuns) end = end || runText == e;
      } else {
        for (auto e : kPartEndRuns) end = end || runText == e;
      }
      if (end) {
        m_buffer.Skip(run);
        return TScan::Complete;
      }
    }
    if (run > 0) {
      // A run that may still grow waits for more bytes; any other counts as
      // an ordinary line break.
      if (run == count) return TScan::Incomplete;
      m_buffer.Skip(run);
      p += run;
      count -= run;
    }
    // The line stops at its first CR or LF; the break stays buffered and is judged as a run on the
    // next pass.
    const std::uint8_t* lineEnd = std::find_if(p, p + count, IsLineBreak);
    if (lineEnd == p + count) return TScan::Incomplete;
    const std::string_view line(reinterpret_cast<const char*>(p), static_cast<size_t>(lineEnd - p));
    ++m_lineCount;
    // A part header begins with B when the previous body was cut at the boundary, and with --B
    // after a line break when the body had a length, so both forms count.
    if (!response && !m_boundaryLineSeen &&
        (StartsWithNoCase(line, m_boundary) || StartsWithNoCase(line, m_dashBoundary))) {
      m_boundaryLineSeen = true;
    } else {
      for (int i = 0; i < wantedCount; ++i) {
        TWanted& w = wanted[i];
        if (w.found || !StartsWithNoCase(line, w.name)) continue;
        w.found = true;
        *w.value = std::string(line.substr(std::strlen(w.name), valueLimit));
        break;
      }
    }
    m_buffer.Skip(static_cast<std::int32_t>(line.size()));
  }
}

int TStreamParser::NextFrame() {
  for (;;) {
    if (m_callbacks.stopped()) return -1;
    int result = 0;
    switch (m_state) {
      case 0:
        m_statusLine.clear();
        m_connection.clear();
        m_contentLength.clear();
        m_contentType.clear();
        for (auto& w : m_responseWanted) w.found = false;
        m_lineCount = 0;
        m_bodyType.clear();
        m_bodyLength = 0;
        m_boundary.clear();
        m_dashBoundary.clear();
        m_readCounter = 0;
        m_state = 1;
        break;
      case 1:
        result = State1ResponseHeader();
        break;
      case 2:
        m_contentLength.clear();
        m_contentType.clear();
        for (auto& w : m_partWanted) w.found = false;
        m_boundaryLineSeen = false;
        m_lineCount = 0;
        m_bodyType.clear();
        m_bodyLength = 0;
        m_readCounter = 0;
        m_state = 3;
        break;
      case 3:
        result = State3PartHeader();
        break;
      case 4:
        result = State4Body();
        break;
      default:
        m_state = 0;
        break;
    }
    if (result != 0) return result;
  }
}

int TStreamParser::State1ResponseHeader() {
  // A return of 0 from a closed peer is not a failure here; the read limit then ends the wait.
  if (Receive() == -1) return -1;
  ++m_readCounter;
  if (ScanHeader(true, m_responseWanted, 4, std::string::npos) == TScan::Incomplete) {
    // At most 11 receives are spent on one response header.
    return m_readCounter <= kMaxHeaderReads ? 0 : -1;
  }
  if (!m_responseWanted[0].found) {
    PostError(TCamErrorCode::HttpResponse);
    return -1;
  }
  std::string_view status = m_statusLine;
  // The version digits after "HTTP/" are skipped, then blanks: "1.1 200 OK" gives 200, and "1.0
  // 401 Unauthorized" gives 401 and the Unauthorized error.
  size_t i = 0;
  while (i < status.size() && (status[i] == '1' || status[i] == '0' || status[i] == '.')) ++i;
  status = SkipBlanks(status.substr(i));
  const std::int64_t code = LeadingNumber(status);
  if (code < 200 || code > 299) {
    PostError(code == 401 ? TCamErrorCode::Unauthorized : TCamErrorCode::HttpResponse);
    return -1;
  }
  if (m_responseWanted[2].found) {
    size_t skipped = 0;
    const std::string_view rest = SkipBlanks(m_contentLength, &skipped);
    // A length written right after the colon does not count.
    m_bodyLength = skipped > 0 ? WholeNumber(rest) : 0;
  }
  // From "multipart/x-mixed-replace; boundary="cam"" the type is the text before the semicolon and
  // B is cam with quotes stripped; only a boundary given as the first parameter is seen.
  if (m_responseWanted[3].found) {
    const std::string_view value = SkipBlanks(m_contentType);
    const size_t semicolon = value.find(';');
    if (semicolon == std::string_view::npos) {
      m_bodyType = std::string(value);
    } else {
      m_bodyType = std::string(value.substr(0, semicolon));
      std::string_view params = value.substr(semicolon);
      while (!params.empty() && (params.front() == ';' || params.front() == ' ')) params.remove_prefix(1);
      if (StartsWithNoCase(params, "boundary=")) {
        params.remove_prefix(9);
        while (!params.empty() && params.front() == '"') params.remove_prefix(1);
        m_boundary = std::string(params.substr(0, params.find('"')));
        m_dashBoundary = "--" + m_boundary;
      }
    }
  }
  // Single mode goes straight to the body; multipart goes through state 2 to read each part's
  // header first.
  if (IsJpegType(m_bodyType)) {
    m_mode = SINGLE_JPEG;
    m_state = 4;
    PostMode(SINGLE_JPEG);
    return 0;
  }
  if (SameText(m_bodyType, "multipart/x-mixed-replace") || SameText(m_bodyType, "multipart/mixed")) {
    PostMode(MULTI_JPEG);
    m_mode = MULTI_JPEG;
    m_state = 2;
    return 0;
  }
  PostError(TCamErrorCode::ContentType);
  return -1;
}

int TStreamParser::State3PartHeader() {
  const TScan scan = ScanHeader(false, m_partWanted, 2, kPartValueLimit);
  if (scan == TScan::Complete && m_boundaryLineSeen) {
    // Unlike the response header, a part's length takes the leading digits after any spaces, so
    // "5120 bytes" gives 5120.
    m_bodyLength = m_partWanted[0].found ? LeadingNumber(SkipBlanks(m_contentLength)) : 0;
    m_bodyType = m_partWanted[1].found ? std::string(SkipBlanks(m_contentType)) : std::string();
    m_state = 4;
    return 0;
  }
  // Incomplete, or a block without a boundary line (consumed, so skipped).
  if (m_readCounter > kMaxHeaderReads) return -1;
  // Bytes already buffered are scanned before any receive, since they may already hold the next
  // part header.
  if (Receive() == -1) return -1;
  ++m_readCounter;
  return 0;
}

int TStreamParser::State4Body() {
  // A part without a Content-type line leaves the body type empty and ends the response here.
  if (!IsJpegType(m_bodyType)) {
    PostError(TCamErrorCode::ContentType);
    return -1;
  }
  // With fewer than two bytes buffered the start cannot be judged yet; it is checked again once
  // the body is read.
  if (!StartsAsJpeg()) {
    PostError(TCamErrorCode::JpegHeader);
    return -1;
  }
  std::int64_t length = 0;
  if (m_bodyLength > 0) {
    // Asks only for the missing bytes, so no receive is requested past this body.
    while (m_buffer.Count() < m_bodyLength) {
      if (m_callbacks.stopped()) return -1;
      if (Receive(static_cast<std::int32_t>(m_bodyLength - m_buffer.Count())) == -1) return -1;
    }
    length = m_bodyLength;
  } else {
    m_searchFrom = 0;
    const std::string_view boundary = m_boundary;
    for (;;) {
      if (m_callbacks.stopped()) return -1;
      // Frames already buffered are cut before waiting for more bytes, so a
      // stream that stops or closes after a burst loses none of them.
      if (m_mode == MULTI_JPEG && !boundary.empty()) {
        const auto* p = reinterpret_cast<const char*>(m_buffer.Data());
        const std::string_view data(p, static_cast<size_t>(m_buffer.Count()));
        const size_t at = data.find(boundary, static_cast<size_t>(m_searchFrom));
        if (at != std::string_view::npos) {
          // The frame ends just before B, keeping the line break and "--" before it; CheckFrame
          // finds the end marker from the back, past such bytes.
          length = static_cast<std::int64_t>(at);
          break;
        }
        // The next search starts where a boundary split across reads could begin: with 1000 bytes
        // buffered and a 10-byte B it resumes at 991.
        m_searchFrom = static_cast<std::int32_t>(std::max<std::int64_t>(
            0, static_cast<std::int64_t>(data.size()) - static_cast<std::int64_t>(boundary.size()) + 1));
      }
      const int received = Receive();
      if (received == -1) return -1;
      // A closing peer ends the body: a single JPEG without a length, or a part without a
      // boundary, is everything received.
      if (received == 0) {
        length = m_buffer.Count();
        break;
      }
    }
  }
  // The state moves on before the final check, so the next call reads the next part header, or a
  // new response header in single mode.
  m_state = m_mode == MULTI_JPEG ? 2 : 0;
  if (!StartsAsJpeg()) {
    PostError(TCamErrorCode::JpegHeader);
    return -1;
  }
  // An empty body gives -1, not a zero-length frame.
  return length > 0 ? static_cast<int>(length) : -1;
}

int TStreamParser::NextFrameByMarkers() {
  bool startFound = false;
  std::int32_t searchOffset = 0;
  while (!m_callbacks.stopped()) {
    // Bytes before FF D8 are dropped; at least three buffered bytes are needed before each search.
    if (!startFound && m_buffer.Count() > 2) {
      const std::uint8_t* p = m_buffer.Data();
      const std::int32_t count = m_buffer.Count();
      std::int32_t i = 0;
      while (i + 1 < count && !(p[i] == 0xFF && p[i + 1] == 0xD8)) ++i;
      if (i + 1 < count) {
        m_buffer.Skip(i);
        startFound = true;
      } else if (p[count - 1] == 0xFF) {
        // The start marker may be split across two reads: keep its first half.
        m_buffer.Skip(count - 1);
      } else {
        m_buffer.Clear();
      }
    }
    if (startFound && m_buffer.Count() > 2) {
      const std::uint8_t* p = m_buffer.Data();
      const std::int32_t count = m_buffer.Count();
      std::int32_t q = searchOffset;
      while (q + 1 < count && !(p[q] == 0xFF && p[q + 1] == 0xD9)) ++q;
      // The length includes the FF D9 pair: with FF D8 at 0 and FF D9 at 500 the frame is 502
      // bytes.
      if (q + 1 < count) return q + 2;
      // Resuming two bytes from the end still finds an end marker split across two reads.
      searchOffset = std::max(0, count - 2);
    }
    if (Receive() == -1) break;
  }
  return -1;
}

}  // namespace norvista
