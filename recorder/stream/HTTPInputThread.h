// The per-camera worker that fetches pictures over HTTP: it connects to the
// camera (or a proxy), sends one GET, cuts the response into JPEG frames,
// checks them, paces or drops them, decodes and scales them when the camera
// shows or analyses pictures, and hands each one to the camera. When the
// connection ends for any reason it connects again, for as long as it runs.
//
// It never touches camera state. With a frame sink (the camera's own frame
// work) every frame is handed to the sink on this thread, the bytes and the
// picture in place, and the notifications go the same way in order. Without
// one everything travels through the notifier: frames (new, dropped) are
// sent, so the bytes and pictures stay valid while the owner handles them;
// errors, closing, closed and stream mode are posted.
//
// Threads: the owner (the camera, on the user-interface thread) creates it,
// sets the settings, calls Start, may change the live settings while it runs,
// and calls Stop (or destroys it). Stop shuts the socket down first, so a
// wait in a receive ends at once, then asks the thread to stop and joins it;
// a host name still being looked up is left to its lookup thread
// (THostLookup), so no name server holds the stop.
// The owner must not call Stop from inside a handler of this reader's frame
// notification (see TNotifier).
//
// Owns its thread, socket, receive buffer and two pictures.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/Clock.h"
#include "common/HostLookup.h"
#include "common/Notifier.h"
#include "common/ThreadAnnotations.h"
#include "recorder/image/CamImage.h"
#include "recorder/stream/Buffer.h"
#include "recorder/stream/FrameSource.h"
#include "recorder/stream/StreamNotifications.h"
#include "recorder/stream/StreamParser.h"

namespace norvista {

// The connection settings, fixed while the reader runs.
struct THTTPInputSettings {
  std::string host;
  int port = 80;
  std::string path = "/";
  bool basicAuthorization = false;
  std::string userName;
  std::string password;
  bool useProxy = false;
  std::string proxyHost;
  int proxyPort = 3128;
  bool proxyBasicAuthorization = false;
  std::string proxyUserName;
  std::string proxyPassword;
  std::string httpVersion = "1.0";
  // 1: parse the HTTP response; anything else: cut frames by JPEG markers.
  int responseType = 1;
};

class THTTPInputThread final : public TFrameSource {
 public:
  static constexpr int kReceiveTimeoutMs = 20'000;
  static constexpr std::int32_t kReadChunk = 262'144;
  static constexpr std::int32_t kMaxBuffered = 2'097'152;
  static constexpr int kReconnectPauseMs = 1000;

  // `clock` paces frames and times the waits; it must outlive the reader.
  explicit THTTPInputThread(const TClock& clock);
  ~THTTPInputThread() override;
  THTTPInputThread(const THTTPInputThread&) = delete;
  THTTPInputThread& operator=(const THTTPInputThread&) = delete;

  // Before Start.
  void SetSettings(const THTTPInputSettings& settings);
  THTTPInputSettings Settings() const;

  // Live: read afresh for every frame.
  void SetFramePause(int ms) override;
  int FramePause() const;
  void SetDropFrames(bool on) override;
  bool DropFrames() const;
  void SetDecodeFrames(bool on) override;
  bool DecodeFrames() const;
  void SetScaleFrames(bool on) override;
  bool ScaleFrames() const;
  void SetTargetWidth(int width) override;
  int TargetWidth() const;
  void SetTargetHeight(int height) override;
  int TargetHeight() const;
  // On: the scaled picture is only shown, so when the target is at most half
  // the frame TurboJPEG shrinks while decoding and the nearest-neighbour
  // step only finishes the way. Off (the default): the whole frame is
  // decoded and scaled by nearest neighbour, so every pixel of the scaled
  // picture is a pixel of the full decode, as an owner that analyses it
  // needs.
  void SetShrinkWhileScaling(bool on) override;
  bool ShrinkWhileScaling() const;
  // 2, 4 or 8: a frame decoded without scaling (ScaleFrames off, or the
  // target is the frame's size) is shrunk by that much while decoding, for
  // an owner that only analyses it; any other value decodes it whole.
  void SetDecodeShrink(int denominator) override;
  int DecodeShrink() const;
  // Where notifications go; null drops them.
  void SetNotifyWindow(TNotifier* notifier) override;
  TNotifier* NotifyWindow() const;
  // Before Start: frames and notifications go to `sink`, called on the
  // reader's thread, instead of the notifier. Borrowed: it must outlive the
  // thread (Stop joins it).
  void SetFrameSink(TFrameSink* sink) override { m_sink = sink; }
  // Before Start: how host names are looked up (the system's lookup unless
  // set). The lookup runs on a thread of its own, so a stop never waits for
  // a name server.
  void SetHostLookup(THostLookup lookup) { m_lookup = std::move(lookup); }

  void Start() override;
  // Asks the thread to stop without waiting: shuts the socket down and sets
  // the stop flag. Stop() then only joins. Lets an owner stop many readers at
  // once.
  void RequestStop() override;
  void Stop() override;
  bool Running() const override { return m_thread.joinable(); }

  // The request as sent, in the camera's 8-bit code page.
  static std::string BuildRequest(const THTTPInputSettings& settings);
  // The JPEG start marker first, and the last end-of-image byte found from
  // the back (not below the fourth byte) preceded by 0xFF.
  static bool CheckFrame(const std::uint8_t* frame, std::int32_t length);

 private:
  struct TLive {
    int framePause = 5;
    bool dropFrames = true;
    bool decodeFrames = false;
    bool scaleFrames = false;
    int targetWidth = 320;
    int targetHeight = 240;
    bool shrinkWhileScaling = false;
    int decodeShrink = 1;
    TNotifier* notifier = nullptr;
  };

  void Run(std::stop_token stop);
  void Cycle(std::stop_token stop);
  void Prepare(std::stop_token stop);
  int Connect(std::stop_token stop);
  void Close();
  int Receive(TBuffer& buffer, std::int32_t count);
  void DeliverFrame(const std::uint8_t* frame, std::int32_t length, std::stop_token stop);

  void Post(const TNotification& n);
  // An error with the system's error number, where the failing call set one.
  void PostError(TCamErrorCode code, int systemError = 0) { Post(TStreamError{code, systemError}); }
  bool Send(const TNotification& n, std::stop_token stop);
  TLive Live() const;
  // Waits up to `ms`, ending early when stopped; false when stopped.
  bool Pause(std::int64_t ms, std::stop_token stop);

  const TClock& m_clock;
  TFrameSink* m_sink = nullptr;
  THostLookup m_lookup;
  mutable TMutex m_mutex;
  THTTPInputSettings m_settings GUARDED_BY(m_mutex);
  TLive m_live GUARDED_BY(m_mutex);
  int m_socket GUARDED_BY(m_mutex) = -1;

  // Thread state.
  std::string m_request;
  std::uint32_t m_address = 0;  // network order
  std::uint16_t m_targetPort = 0;
  TBuffer m_buffer;
  TStreamParser m_parser;
  std::vector<std::uint8_t> m_chunk;
  std::int64_t m_lastDelivery = 0;
  TCamImage m_decodeImage;
  TCamImage m_scaleImage;
  std::stop_token m_stop;

  std::jthread m_thread;
};

}  // namespace norvista
