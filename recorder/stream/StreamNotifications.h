// What a stream reader tells its camera: the notification numbers, the
// error codes, the stream modes, and the record that travels with a new
// frame. Shared by the reader, the parser and the camera.
#pragma once

#include <cstdint>

#include "common/Notifier.h"

namespace norvista {

class TCamImage;

// Sent: the reader waits until the camera has handled them.
inline constexpr int kWmNewFrame = kNotifyBase + 100;   // 1124: wParam = TFrameInfo*
inline constexpr int kWmDropFrame = kNotifyBase + 101;  // 1125: wParam = JPEG bytes, lParam = length
// Posted.
inline constexpr int kWmError = kNotifyBase + 102;  // 1126: wParam = code, lParam = socket error or 0
inline constexpr int kWmReserved1127 = kNotifyBase + 103;
inline constexpr int kWmClosed = kNotifyBase + 104;  // 1128
inline constexpr int kWmReserved1129 = kNotifyBase + 105;
inline constexpr int kWmClosing = kNotifyBase + 106;     // 1130
inline constexpr int kWmStreamMode = kNotifyBase + 107;  // 1131: wParam = TModes

enum TModes : int { SINGLE_JPEG = 0, MULTI_JPEG = 1 };

// Camera error codes (1126). 102, 103 and 111 are never reported; 115 is the
// camera's own image time-out.
enum TCamErrorCode : int {
  kErrUnauthorized = 100,
  kErrSocketLibrary = 101,
  kErrCreateSocket = 102,
  kErrConnectSocket = 103,
  kErrSendRequest = 104,
  kErrSelectTimeout = 105,
  kErrSelect = 106,
  kErrIoctl = 107,
  kErrRead = 108,
  kErrHttpResponse = 109,
  kErrContentType = 110,
  kErrNoBoundary = 111,
  kErrJpegHeader = 112,
  kErrJpegEnd = 113,
  kErrBrokenJpeg = 114,
  kErrImageTimeout = 115,
};

// Goes with kWmNewFrame; valid only while the camera handles it. The bytes and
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
  virtual void Notify(const TNotification& n) = 0;
};

}  // namespace norvista
