// What a stream reader tells its camera: the error codes, the stream modes,
// the record that travels with a new frame, and the frame sink. Shared by the
// reader, the parser and the camera.
#pragma once

#include <cstdint>

#include "common/Notifier.h"

namespace norvista {

class TCamImage;

// The reader's notification numbers and their payloads (TNewFrame,
// TDropFrame, TStreamError, ...) are the notifier's (common/Notifier.h).

enum TModes : int { SINGLE_JPEG = 0, MULTI_JPEG = 1 };

// Camera error codes (1126). CreateSocket, ConnectSocket and NoBoundary are
// never reported; ImageTimeout is the camera's own image time-out. Their
// texts are the camera's (TIPCam2::ErrorText, ErrorLogText).
enum class TCamErrorCode : int {
  Unauthorized = 100,
  SocketLibrary = 101,
  CreateSocket = 102,
  ConnectSocket = 103,
  SendRequest = 104,
  SelectTimeout = 105,
  Select = 106,
  Ioctl = 107,
  Read = 108,
  HttpResponse = 109,
  ContentType = 110,
  NoBoundary = 111,
  JpegHeader = 112,
  JpegEnd = 113,
  BrokenJpeg = 114,
  ImageTimeout = 115,
};

// The code as the camera's events and log carry it.
constexpr int ErrorNumber(TCamErrorCode code) { return static_cast<int>(code); }

// Goes with TNewFrame (1124); valid only while the camera handles it. The bytes and
// the picture belong to the reader.
struct TFrameInfo {
  const std::uint8_t* jpeg = nullptr;
  std::int32_t length = 0;
  int width = 0;   // from the JPEG header
  int height = 0;  // from the JPEG header
  // The picture to show: none without decoding; else the decoded picture, or
  // the one scaled to the target size. The reader makes it afresh for every
  // frame, so whoever takes the frame may draw into it.
  TCamImage* image = nullptr;
};

// Where a reader hands its frames instead of sending them to a notifier: the
// camera's own frame work, run on the reader's thread right where the frame
// was cut and decoded, so the bytes and the picture stay in place and the
// reader never waits for the user-interface thread. Every call comes from
// the reader's thread, in the order the reader meets things; what would have
// been posted (errors, closing, closed, stream mode) goes through Notify in
// the same order as the frames.
class TFrameSink {
 public:
  virtual ~TFrameSink() = default;
  // A checked frame; `info` and what it points at are valid during the call.
  virtual void NewFrame(const TFrameInfo& info) = 0;
  // A frame dropped by the frame pause, neither checked nor decoded.
  virtual void DropFrame(const std::uint8_t* jpeg, std::int32_t length) = 0;
  // Only the posted kinds come here: the record outlives the call.
  virtual void Notify(const TNotification& n) = 0;
};

}  // namespace norvista
