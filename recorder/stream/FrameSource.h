// What the camera asks of a stream reader, whatever its protocol: the HTTP
// reader (JPEG frames) and the RTSP reader (H.264/H.265 access units) are
// both one. The reader owns a thread that connects, reads, cuts frames,
// decodes them as far as their uses need, and hands each one to the frame
// sink on that thread; when the connection ends for any reason it connects
// again, for as long as it runs.
//
// Threads: the owner (the camera, on the user-interface thread) creates it,
// sets it up, calls Start, may change the live settings while it runs, and
// calls Stop (or destroys it). RequestStop never waits; Stop returns within
// a second in every state of the reader (a name lookup, a connect, a wait for
// an answer or for data).
#pragma once

#include "common/Notifier.h"
#include "recorder/stream/StreamNotifications.h"

namespace norvista {

class TFrameSource {
 public:
  virtual ~TFrameSource() = default;

  // Live: read afresh for every frame. A pause between frames and dropping
  // the frames that come too early hold for independent (JPEG) frames only:
  // a video reader delivers every frame.
  virtual void SetFramePause(int ms) = 0;
  virtual void SetDropFrames(bool on) = 0;
  // Whether frames are decoded into a picture at all, and scaled to the
  // target size for the window.
  virtual void SetDecodeFrames(bool on) = 0;
  virtual void SetScaleFrames(bool on) = 0;
  virtual void SetTargetWidth(int width) = 0;
  virtual void SetTargetHeight(int height) = 0;
  // On: the scaled picture is only shown, so the decoder may shrink on the
  // way (its pixels are then no longer the frame's own).
  virtual void SetShrinkWhileScaling(bool on) = 0;
  // 2, 4 or 8: an unscaled picture is shrunk by that much for an owner that
  // only analyses it; anything else decodes it whole.
  virtual void SetDecodeShrink(int denominator) = 0;
  // Where notifications go without a frame sink; null drops them.
  virtual void SetNotifyWindow(TNotifier* notifier) = 0;
  // Before Start: frames and notifications go to `sink` on the reader's
  // thread. Borrowed: it must outlive the thread (Stop joins it).
  virtual void SetFrameSink(TFrameSink* sink) = 0;

  virtual void Start() = 0;
  // Asks the thread to stop without waiting; Stop() then only joins. Lets an
  // owner stop many readers at once.
  virtual void RequestStop() = 0;
  virtual void Stop() = 0;
  virtual bool Running() const = 0;
};

}  // namespace norvista
