// Cuts a camera's HTTP response into JPEG frames, reading from the reader's
// receive buffer and pulling more bytes through the reader's receive step
// when it needs them.
//
// Normal mode understands a single JPEG per request and a multipart
// Motion-JPEG stream: a small state machine over the response header, the
// part headers and the bodies. Compatibility mode ignores HTTP and cuts
// pictures out of the byte stream by their start and end markers.
//
// Each call answers with a length L > 0 (the frame is the first L bytes at the
// buffer's read position; the caller takes them) or -1 (the response is
// finished, broken or unusable: the caller closes and reconnects). Frames are
// never copied here.
//
// Bytes from the network are hostile: nothing here reads outside the
// buffered bytes, and every wait for more bytes is bounded (a number of
// receives, and the reader's cap on buffered bytes).
//
// Used by the reader's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "recorder/stream/Buffer.h"
#include "recorder/stream/StreamNotifications.h"

namespace norvista {

class TStreamParser {
 public:
  struct TCallbacks {
    // Appends bytes to the buffer: count 0 means all that are waiting.
    // Returns the number appended, 0 when the peer closed, -1 on failure.
    std::function<int(TBuffer& buffer, std::int32_t count)> receive;
    // Posts a notification (errors and the stream mode).
    std::function<void(const TNotification& n)> post;
    std::function<bool()> stopped;
  };

  // How many receives one header block may take.
  static constexpr int kMaxHeaderReads = 10;
  static constexpr size_t kPartValueLimit = 128;

  TStreamParser(TBuffer& buffer, TCallbacks callbacks);

  // Start of a new response: state 0, single-picture mode.
  void Reset();

  int NextFrame();
  int NextFrameByMarkers();

  TModes StreamMode() const { return m_mode; }

 private:
  enum class TScan { Incomplete, Complete };
  // A header line the scan looks for: its name, where its value goes, and
  // whether its first line has been seen in the current block.
  struct TWanted {
    const char* name;
    std::string* value;
    bool found;
  };

  // Scans the header block at the read position, consuming it as it goes.
  // Response blocks end with one set of line-break runs, part blocks with
  // another; a part block's first line that begins with the boundary is its
  // boundary line.
  TScan ScanHeader(bool response, TWanted* wanted, int wantedCount, size_t valueLimit);
  int Receive(std::int32_t count = 0) { return m_callbacks.receive(m_buffer, count); }
  void PostError(TCamErrorCode code) { m_callbacks.post(TStreamError{code, 0}); }
  void PostMode(TModes mode) { m_callbacks.post(TStreamModeChanged{mode}); }
  bool StartsAsJpeg() const;
  int State1ResponseHeader();
  int State3PartHeader();
  int State4Body();

  TBuffer& m_buffer;
  TCallbacks m_callbacks;

  int m_state = 0;
  TModes m_mode = SINGLE_JPEG;
  std::string m_boundary;      // B
  std::string m_dashBoundary;  // "--" + B

  int m_readCounter = 0;
  int m_lineCount = 0;
  bool m_boundaryLineSeen = false;
  std::string m_statusLine;
  std::string m_connection;
  std::string m_contentLength;
  std::string m_contentType;
  TWanted m_responseWanted[4];
  TWanted m_partWanted[2];
  std::string m_bodyType;
  std::int64_t m_bodyLength = 0;
  // Where the search for the boundary in a body without a length goes on.
  std::int32_t m_searchFrom = 0;
};

}  // namespace norvista
