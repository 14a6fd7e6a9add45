// What a stream reader tells its camera: the error codes, the stream modes,
// the record that travels with a new frame, and the frame sink. Shared by the
// reader, the parser and the camera.
#pragma once

#include <cstdint>

#include "common/Notifier.h"
#include "recorder/media/Codec.h"

namespace norvista {

class TCamImage;

// The reader's notification numbers and their payloads (TNewFrame,
// TDropFrame, TStreamError, ...) are the notifier's (common/Notifier.h).

// How the camera's stream came: one JPEG per request, a multipart stream of
// JPEGs, or a video stream (RTSP) in one of the two codecs.
enum TModes : int { SINGLE_JPEG = 0, MULTI_JPEG = 1, VIDEO_H264 = 2, VIDEO_H265 = 3 };

// Camera error codes (1126). CreateSocket, ConnectSocket and NoBoundary are
// never reported; ImageTimeout is the camera's own image time-out, and the
// RTSP reader's when no video packet came for that long. Their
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
  // An RTSP session without H.264 or H.265 video.
  UnsupportedCodec = 116,
  // The RTSP camera refused the session (an error status, a broken
  // description) other than for the login.
  RtspRefused = 117,
};

// The code as the camera's events and log carry it.
constexpr int ErrorNumber(TCamErrorCode code) { return static_cast<int>(code); }

// Goes with TNewFrame (1124); valid only while the camera handles it. The bytes and
// the picture belong to the reader.
struct TFrameInfo {
  // A JPEG picture, or an H.264/H.265 access unit in Annex-B form. A video
  // keyframe always carries the parameter sets it needs (the reader puts the
  // latest ones before it when the camera sent them apart), so a group of
  // frames from a keyframe on decodes by itself.
  const std::uint8_t* bytes = nullptr;
  std::int32_t length = 0;
  TCodec codec = TCodec::Jpeg;
  // Every JPEG frame is one.
  bool keyframe = true;
  int width = 0;  // from the JPEG header, or the video's parameter sets
  int height = 0;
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
