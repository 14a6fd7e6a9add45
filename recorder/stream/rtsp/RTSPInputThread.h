// The per-camera worker that reads an RTSP camera's H.264 or H.265 stream:
// it resolves the camera's name, opens the session with libavformat (over
// TCP, or UDP when set: never one for the other), takes the first H.264 or
// H.265 video stream and ignores the rest, and hands each access unit to the
// camera as one frame, in Annex-B form, every keyframe carrying the
// parameter sets it needs. Frames before a connection's first keyframe are
// handed on too (whoever records drops them). When the session ends for any reason it opens it
// again after a pause, for as long as it runs.
//
// Times: a frame's time is when it arrived (the camera stamps it); the
// stream's own RTP times only show order, so a stream that starts without
// them, jumps, goes back or restarts them (a new SSRC) is logged once and
// read on. No video packet for the image time-out, measured on the injected
// clock, ends the session with the image time-out error and a reconnect.
//
// Stops within a second in every state: the name lookup runs on a lookup
// thread of its own (THostLookup), and every wait inside libavformat calls
// back into the reader, which answers "stop" at once. The session's end
// sends TEARDOWN with a short deadline of its own.
//
// The password is never logged, nor any URL that carries it.
//
// Threads: as TFrameSource says. Frames and notifications go to the frame
// sink (or the notifier) on the reader's thread, in order; so do the log
// lines, through the log function.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/Clock.h"
#include "common/HostLookup.h"
#include "common/Notifier.h"
#include "common/ThreadAnnotations.h"
#include "recorder/image/CamImage.h"
#include "recorder/media/AccessUnitAssembler.h"
#include "recorder/media/ParameterSets.h"
#include "recorder/media/VideoDecoder.h"
#include "recorder/stream/FrameSource.h"
#include "recorder/stream/StreamNotifications.h"

namespace norvista {

// The connection settings, fixed while the reader runs.
struct TRTSPInputSettings {
  std::string host;
  int port = 554;
  // The path with its query, if any ("/stream1", "/live?channel=1").
  std::string path = "/";
  std::string userName;
  std::string password;
  bool transportUdp = false;
  // No video packet for this long ends the session with the image time-out.
  int imageTimeOutMs = 10'000;
};

class TRTSPInputThread final : public TFrameSource {
 public:
  static constexpr int kReconnectPauseMs = 1000;
  // How long TEARDOWN may take when the session closes.
  static constexpr int kTeardownMs = 250;
  // A backstop in real time for one wait inside libavformat (connect, read)
  // on top of the image time-out, which is measured on the injected clock.
  static constexpr int kMinSocketTimeoutMs = 2000;

  // Lines for the camera's log (never carrying the password).
  using TLogFunction = std::function<void(std::string_view line)>;

  // `clock` times the image time-out and the pauses; it must outlive the
  // reader.
  explicit TRTSPInputThread(const TClock& clock);
  ~TRTSPInputThread() override;
  TRTSPInputThread(const TRTSPInputThread&) = delete;
  TRTSPInputThread& operator=(const TRTSPInputThread&) = delete;

  // Before Start.
  void SetSettings(const TRTSPInputSettings& settings);
  TRTSPInputSettings Settings() const;
  // Before Start: how host names are looked up (the system's unless set).
  void SetHostLookup(THostLookup lookup) { m_lookup = std::move(lookup); }
  // Before Start: where the reader's log lines go (none unless set). Called
  // on the reader's thread.
  void SetLog(TLogFunction log) { m_log = std::move(log); }
  // Before Start: the decoder that makes a frame's picture while the camera
  // asks for pictures (SetDecodeFrames). Without one no picture travels with
  // a video frame.
  void SetVideoDecoder(std::unique_ptr<media::TVideoDecoder> decoder) { m_decoder = std::move(decoder); }

  // Every frame of a video stream is delivered: these two are kept for the
  // interface and do nothing.
  void SetFramePause(int ms) override;
  void SetDropFrames(bool on) override;
  // Read afresh for every frame, as the HTTP reader reads them: with
  // ScaleFrames the picture is the target size, made by the decoder when
  // ShrinkWhileScaling is on, else by nearest neighbour from the whole
  // decode (so its pixels are the frame's own, as analysis needs); without
  // it DecodeShrink 2, 4 or 8 shrinks it by block averages.
  void SetDecodeFrames(bool on) override;
  bool DecodeFrames() const;
  void SetScaleFrames(bool on) override;
  bool ScaleFrames() const;
  void SetTargetWidth(int width) override;
  int TargetWidth() const;
  void SetTargetHeight(int height) override;
  int TargetHeight() const;
  void SetShrinkWhileScaling(bool on) override;
  bool ShrinkWhileScaling() const;
  void SetDecodeShrink(int denominator) override;
  int DecodeShrink() const;
  void SetNotifyWindow(TNotifier* notifier) override;
  TNotifier* NotifyWindow() const;
  void SetFrameSink(TFrameSink* sink) override { m_sink = sink; }

  void Start() override;
  void RequestStop() override;
  void Stop() override;
  bool Running() const override { return m_thread.joinable(); }

  // "rtsp://user:password@address:port/path" with the user and password in
  // the camera's 8-bit code page, percent-encoded (libavformat decodes them
  // for Basic and Digest). For libavformat only: never logged.
  static std::string BuildUrl(const TRTSPInputSettings& settings, const std::string& numericHost);
  // The same without the user information: what a log line may show.
  static std::string LogUrl(const TRTSPInputSettings& settings);
  // Every byte but the unreserved ones as %XX.
  static std::string PercentEncode(std::string_view text);

  // The live settings, read afresh for every frame.
  struct TLive {
    bool decodeFrames = false;
    bool scaleFrames = false;
    int targetWidth = 320;
    int targetHeight = 240;
    bool shrinkWhileScaling = false;
    int decodeShrink = 1;
    TNotifier* notifier = nullptr;
  };
  TLive Live() const;

 private:
  struct TSession;  // the libavformat state of one connection

  void Run(std::stop_token stop);
  void Cycle(std::stop_token stop);
  void ReadFrames(TSession& session, std::stop_token stop);
  void DeliverFrame(TSession& session, const std::uint8_t* bytes, std::size_t size, std::stop_token stop);
  void DeliverCompleted(TSession& session, std::stop_token stop);
  void CheckTimes(TSession& session, std::int64_t time);
  // Some servers repeat the parameter sets before every slice of a
  // keyframe. Amid a picture's slices they break it in two for any reader
  // of the recorded stream that cuts it by its NAL units, so they are left
  // out (the same sets lead the picture). The rest goes to `out` byte for
  // byte; false when nothing needs leaving out.
  static bool WithoutSetsAmidSlices(TCodec codec, const std::uint8_t* bytes, std::size_t size,
                                    std::vector<std::uint8_t>& out);
  // The frame's picture, or null (no decoder, decoding off, or nothing to
  // show yet: the decoder waits for a keyframe).
  TCamImage* DecodePicture(const TFrameInfo& info);
  void LogNotes();
  void LogOnce(unsigned bit, std::string_view line);

  void Post(const TNotification& n);
  void PostError(TCamErrorCode code, int systemError = 0) { Post(TStreamError{code, systemError}); }
  bool Pause(std::int64_t ms, std::stop_token stop) { return m_clock.WaitMs(ms, stop); }

  const TClock& m_clock;
  TFrameSink* m_sink = nullptr;
  THostLookup m_lookup;
  TLogFunction m_log;
  mutable TMutex m_mutex;
  TRTSPInputSettings m_settings GUARDED_BY(m_mutex);
  TLive m_live GUARDED_BY(m_mutex);

  // Thread state.
  media::TAccessUnitAssembler m_assembler;
  media::TParameterSets m_sets;
  std::vector<std::uint8_t> m_cleaned;   // an access unit without the sets amid its slices
  std::vector<std::uint8_t> m_prepared;  // a keyframe with its parameter sets put before it
  unsigned m_logged = 0;                 // the once-only log lines given so far
  std::unique_ptr<media::TVideoDecoder> m_decoder;
  bool m_decoderFed = false;  // the decoder saw the frame before this one
  TCamImage m_decodeImage;
  TCamImage m_scaleImage;

  std::jthread m_thread;
};

}  // namespace norvista
