#include "recorder/stream/rtsp/RTSPInputThread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include "common/Codepage.h"
#include "recorder/media/AnnexB.h"

namespace norvista {

namespace {

// The once-only log lines of a reader.
enum : unsigned {
  kLoggedNoTimestamp = 1u << 0,
  kLoggedDiscontinuity = 1u << 1,
  kLoggedKeyframeWithoutSets = 1u << 2,
  kLoggedUnsupported = 1u << 3,
};

// RTP times further apart than this between two frames are a jump, not a
// slow camera.
constexpr double kTimeJumpSeconds = 10.0;

// Failures that only say the camera cannot be reached now: tried again
// later without an error, as an HTTP camera is.
bool Unreachable(int error) {
  return error == AVERROR(ECONNREFUSED) || error == AVERROR(EHOSTUNREACH) || error == AVERROR(ENETUNREACH) ||
         error == AVERROR(ECONNRESET) || error == AVERROR(EPIPE);
}

}  // namespace

// One connection's libavformat state, and what its interrupt callback reads.
// The callback runs on the reader's thread, inside libavformat's waits.
struct TRTSPInputThread::TSession {
  TSession(const TClock& clock, std::stop_token stop, std::int64_t imageTimeOutMs)
      : clock(clock), stop(std::move(stop)), imageTimeOutMs(imageTimeOutMs), lastVideoTick(clock.TickMs()) {}
  ~TSession() {
    av_packet_free(&packet);
    Close();
  }
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  // Ends the session: TEARDOWN goes out with its own short deadline, also
  // when the reader is stopping.
  void Close() {
    if (format == nullptr) return;
    closing = true;
    closeDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTeardownMs);
    avformat_close_input(&format);
  }

  static int Interrupt(void* opaque) {
    auto* s = static_cast<TSession*>(opaque);
    if (s->closing) return std::chrono::steady_clock::now() >= s->closeDeadline ? 1 : 0;
    if (s->stop.stop_requested()) return 1;
    if (s->clock.TickMs() - s->lastVideoTick >= s->imageTimeOutMs) {
      s->timedOut = true;
      return 1;
    }
    return 0;
  }

  const TClock& clock;
  std::stop_token stop;
  std::int64_t imageTimeOutMs;
  std::int64_t lastVideoTick;
  bool timedOut = false;
  bool closing = false;
  std::chrono::steady_clock::time_point closeDeadline;

  AVFormatContext* format = nullptr;
  AVPacket* packet = nullptr;
  int streamIndex = -1;
  TCodec codec = TCodec::H264;
  double timeBase = 0;  // seconds per tick of the stream's times
  bool firstPacket = true;
  std::int64_t lastTime = media::TAccessUnitAssembler::kNoTime;
  std::vector<std::uint8_t> sizedSps;  // the SPS `width` and `height` come from
  int width = 0;
  int height = 0;
};

TRTSPInputThread::TRTSPInputThread(const TClock& clock) : m_clock(clock) {}

TRTSPInputThread::~TRTSPInputThread() { Stop(); }

void TRTSPInputThread::SetSettings(const TRTSPInputSettings& settings) {
  TMutexLock lock(m_mutex);
  m_settings = settings;
}

TRTSPInputSettings TRTSPInputThread::Settings() const {
  TMutexLock lock(m_mutex);
  return m_settings;
}

void TRTSPInputThread::SetFramePause(int) {}
void TRTSPInputThread::SetDropFrames(bool) {}

#define NORVISTA_LIVE_SETTING(Name, Type, field) \
  void TRTSPInputThread::Set##Name(Type value) { \
    TMutexLock lock(m_mutex);                    \
    m_live.field = value;                        \
  }                                              \
  Type TRTSPInputThread::Name() const {          \
    TMutexLock lock(m_mutex);                    \
    return m_live.field;                         \
  }
NORVISTA_LIVE_SETTING(DecodeFrames, bool, decodeFrames)
NORVISTA_LIVE_SETTING(ScaleFrames, bool, scaleFrames)
NORVISTA_LIVE_SETTING(TargetWidth, int, targetWidth)
NORVISTA_LIVE_SETTING(TargetHeight, int, targetHeight)
NORVISTA_LIVE_SETTING(ShrinkWhileScaling, bool, shrinkWhileScaling)
NORVISTA_LIVE_SETTING(DecodeShrink, int, decodeShrink)
NORVISTA_LIVE_SETTING(NotifyWindow, TNotifier*, notifier)
#undef NORVISTA_LIVE_SETTING

TRTSPInputThread::TLive TRTSPInputThread::Live() const {
  TMutexLock lock(m_mutex);
  return m_live;
}

void TRTSPInputThread::Start() {
  if (m_thread.joinable()) return;
  m_thread = std::jthread([this](std::stop_token stop) { Run(stop); });
}

void TRTSPInputThread::RequestStop() {
  // Every wait inside libavformat asks the interrupt callback at least every
  // tenth of a second, and the callback sees the stop.
  if (m_thread.joinable()) m_thread.request_stop();
}

void TRTSPInputThread::Stop() {
  if (!m_thread.joinable()) return;
  RequestStop();
  m_thread.join();
  m_thread = std::jthread();
}

void TRTSPInputThread::Post(const TNotification& n) {
  if (m_sink != nullptr) {
    m_sink->Notify(n);
    return;
  }
  if (TNotifier* notifier = NotifyWindow()) notifier->Post(n);
}

std::string TRTSPInputThread::PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
        b == '_' || b == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

namespace {

std::string JoinUrl(const std::string& userInfo, const std::string& host, int port, const std::string& path) {
  std::string url = "rtsp://" + userInfo + host + ":" + std::to_string(port);
  if (path.empty() || path.front() != '/') url += '/';
  return url + path;
}

}  // namespace

std::string TRTSPInputThread::BuildUrl(const TRTSPInputSettings& s, const std::string& numericHost) {
  std::string userInfo;
  if (!s.userName.empty() || !s.password.empty()) {
    // In the camera's 8-bit code page, as the HTTP reader sends them.
    userInfo = PercentEncode(Utf8ToCp1251(s.userName)) + ":" + PercentEncode(Utf8ToCp1251(s.password)) + "@";
  }
  return JoinUrl(userInfo, numericHost, s.port, s.path);
}

std::string TRTSPInputThread::LogUrl(const TRTSPInputSettings& s) { return JoinUrl({}, s.host, s.port, s.path); }

void TRTSPInputThread::LogOnce(unsigned bit, std::string_view line) {
  if ((m_logged & bit) != 0) return;
  m_logged |= bit;
  if (m_log) m_log(line);
}

void TRTSPInputThread::LogNotes() {
  const unsigned notes = m_sets.TakeNotes();
  for (const auto note :
       {media::TParameterSets::kEmptySps, media::TParameterSets::kEmptyPps, media::TParameterSets::kEmptyVps}) {
    if ((notes & note) != 0 && m_log) m_log(media::TParameterSets::NoteText(note));
  }
}

void TRTSPInputThread::Run(std::stop_token stop) {
  // One step below normal priority, for this thread only.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), getpriority(PRIO_PROCESS, 0) + 1);
  while (!stop.stop_requested()) {
    try {
      Cycle(stop);
    } catch (...) {
      // A cycle that failed in an unforeseen way is followed by the next.
      Pause(kReconnectPauseMs, stop);
    }
  }
}

void TRTSPInputThread::Cycle(std::stop_token stop) {
  const TRTSPInputSettings s = Settings();
  // A stop while the name is looked up leaves the lookup behind: the cycle
  // then ends like one whose name did not resolve.
  const std::optional<std::uint32_t> address = m_lookup.Resolve(s.host, stop);
  if (!address) {
    // A camera that cannot be reached is not an error: try again later.
    Post(TStreamClosing{});
    Pause(kReconnectPauseMs, stop);
    return;
  }
  char numeric[INET_ADDRSTRLEN] = {};
  in_addr in{};
  in.s_addr = *address;
  inet_ntop(AF_INET, &in, numeric, sizeof numeric);

  TSession session(m_clock, stop, std::max(1, s.imageTimeOutMs));
  session.format = avformat_alloc_context();
  session.packet = av_packet_alloc();
  if (session.format == nullptr || session.packet == nullptr) {
    Post(TStreamClosing{});
    Pause(kReconnectPauseMs, stop);
    return;
  }
  session.format->interrupt_callback = AVIOInterruptCB{&TSession::Interrupt, &session};
  AVDictionary* options = nullptr;
  // Only the one transport asked for: libavformat would otherwise try TCP
  // after UDP found nothing, and a camera set to UDP must not silently be
  // read another way.
  av_dict_set(&options, "rtsp_transport", s.transportUdp ? "udp" : "tcp", 0);
  // Every stream is set up (a session whose description has no video must be
  // told apart from a refused one) and all but the video one discarded.
  // Access units are put together here (TAccessUnitAssembler), not by
  // libavformat's parser: the parser starts a new access unit at every
  // parameter set, and servers that repeat them before each slice of a
  // keyframe would have one picture cut in two.
  session.format->flags |= AVFMT_FLAG_NOPARSE;
  // A backstop in real time for one wait; the image time-out on the
  // injected clock is the rule, and the interrupt callback carries it.
  const std::int64_t socketTimeoutMs = std::max<std::int64_t>(kMinSocketTimeoutMs, s.imageTimeOutMs);
  av_dict_set_int(&options, "timeout", socketTimeoutMs * 1000, 0);
  const std::string url = BuildUrl(s, numeric);
  const int opened = avformat_open_input(&session.format, url.c_str(), av_find_input_format("rtsp"), &options);
  av_dict_free(&options);
  if (opened < 0) {
    // avformat_open_input freed the context.
    if (!stop.stop_requested()) {
      if (session.timedOut || opened == AVERROR(ETIMEDOUT)) {
        PostError(TCamErrorCode::ImageTimeout, ETIMEDOUT);
      } else if (opened == AVERROR_HTTP_UNAUTHORIZED) {
        PostError(TCamErrorCode::Unauthorized);
      } else if (!Unreachable(opened)) {
        PostError(TCamErrorCode::RtspRefused);
      }
    }
    Post(TStreamClosing{});
    Pause(kReconnectPauseMs, stop);
    return;
  }

  // The codec and its parameter sets come from the session description; no
  // probing of the stream (that would take seconds): the size comes from
  // the SPS, in the description or in-band.
  for (unsigned i = 0; i < session.format->nb_streams; ++i) {
    AVStream* st = session.format->streams[i];
    const AVCodecID id = st->codecpar->codec_id;
    const bool wanted = session.streamIndex < 0 && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                        (id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC);
    if (wanted) {
      session.streamIndex = static_cast<int>(i);
      session.codec = id == AV_CODEC_ID_H264 ? TCodec::H264 : TCodec::H265;
      session.timeBase = av_q2d(st->time_base);
    } else {
      st->discard = AVDISCARD_ALL;
    }
  }
  if (session.streamIndex < 0) {
    LogOnce(kLoggedUnsupported, "В потоке RTSP " + LogUrl(s) + " нет видео H.264 или H.265");
    PostError(TCamErrorCode::UnsupportedCodec);
    Post(TStreamClosing{});
    session.Close();
    Post(TStreamClosed{});
    Pause(kReconnectPauseMs, stop);
    return;
  }
  Post(TStreamModeChanged{session.codec == TCodec::H264 ? VIDEO_H264 : VIDEO_H265});
  m_sets.Clear();
  const AVCodecParameters* par = session.format->streams[session.streamIndex]->codecpar;
  if (par->extradata != nullptr && par->extradata_size > 0) {
    m_sets.AddExtradata(session.codec, par->extradata, static_cast<std::size_t>(par->extradata_size));
    LogNotes();
  }
  // A new session's stream starts at its first keyframe for the decoder too.
  m_decoderFed = false;
  // The time-out counts from a session that stands.
  session.lastVideoTick = m_clock.TickMs();
  ReadFrames(session, stop);
  Post(TStreamClosing{});
  session.Close();
  Post(TStreamClosed{});
  if (!stop.stop_requested()) Pause(kReconnectPauseMs, stop);
}

void TRTSPInputThread::ReadFrames(TSession& session, std::stop_token stop) {
  int result = 0;
  m_assembler.Reset(session.codec);
  while (!stop.stop_requested()) {
    result = av_read_frame(session.format, session.packet);
    if (result == AVERROR(EAGAIN)) continue;
    if (result < 0) break;
    const AVPacket& p = *session.packet;
    if (p.stream_index == session.streamIndex && p.size > 0) {
      session.lastVideoTick = m_clock.TickMs();
      const std::int64_t time = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
      if (m_assembler.Add(p.data, static_cast<std::size_t>(p.size),
                          time == AV_NOPTS_VALUE ? media::TAccessUnitAssembler::kNoTime : time)) {
        DeliverCompleted(session, stop);
      }
    }
    av_packet_unref(session.packet);
  }
  if (stop.stop_requested()) return;
  // The camera ended the stream: its last picture is whole.
  if (result == AVERROR_EOF && m_assembler.Flush()) DeliverCompleted(session, stop);
  if (session.timedOut || result == AVERROR(ETIMEDOUT)) {
    PostError(TCamErrorCode::ImageTimeout, ETIMEDOUT);
  } else if (result != AVERROR_EOF && !Unreachable(result)) {
    PostError(TCamErrorCode::Read, result < 0 && result > -4096 ? AVUNERROR(result) : 0);
  }
}

void TRTSPInputThread::DeliverCompleted(TSession& session, std::stop_token stop) {
  CheckTimes(session, m_assembler.CompletedTime());
  const std::vector<std::uint8_t>& unit = m_assembler.Completed();
  DeliverFrame(session, unit.data(), unit.size(), stop);
}

void TRTSPInputThread::CheckTimes(TSession& session, std::int64_t t) {
  // Frames are stamped when they arrive; the stream's own times only show
  // whether it runs in order, and a stream that does not is read on.
  if (session.firstPacket && t == media::TAccessUnitAssembler::kNoTime) {
    LogOnce(kLoggedNoTimestamp, "Поток RTSP начался без меток времени; кадры идут по времени приема");
  }
  session.firstPacket = false;
  if (t == media::TAccessUnitAssembler::kNoTime) return;
  if (session.lastTime != media::TAccessUnitAssembler::kNoTime) {
    const double step = (static_cast<double>(t) - static_cast<double>(session.lastTime)) * session.timeBase;
    if (step < 0 || step > kTimeJumpSeconds) {
      LogOnce(kLoggedDiscontinuity, "Метки времени потока RTSP прерываются; кадры идут по времени приема");
    }
  }
  session.lastTime = t;
}

bool TRTSPInputThread::WithoutSetsAmidSlices(TCodec codec, const std::uint8_t* bytes, std::size_t size,
                                             std::vector<std::uint8_t>& out) {
  const std::vector<media::TNalUnit> nals = media::SplitNalUnits(bytes, size);
  bool slices = false;
  bool amid = false;
  for (const media::TNalUnit& nal : nals) {
    const int type = media::NalType(codec, nal);
    amid = amid || (slices && media::IsParameterSetType(codec, type));
    slices = slices || media::IsVcl(codec, type);
  }
  if (!amid) return false;
  // Each NAL unit kept whole, from its start code to the next one.
  out.assign(bytes, bytes + nals.front().startCodeOffset);
  slices = false;
  for (std::size_t i = 0; i < nals.size(); ++i) {
    const int type = media::NalType(codec, nals[i]);
    const std::size_t end = i + 1 < nals.size() ? nals[i + 1].startCodeOffset : size;
    if (!(slices && media::IsParameterSetType(codec, type))) {
      out.insert(out.end(), bytes + nals[i].startCodeOffset, bytes + end);
    }
    slices = slices || media::IsVcl(codec, type);
  }
  return true;
}

void TRTSPInputThread::DeliverFrame(TSession& session, const std::uint8_t* bytes, std::size_t size,
                                    std::stop_token stop) {
  const TCodec codec = session.codec;
  m_sets.AddAccessUnit(codec, bytes, size);
  LogNotes();
  if (WithoutSetsAmidSlices(codec, bytes, size, m_cleaned)) {
    bytes = m_cleaned.data();
    size = m_cleaned.size();
  }
  const media::TAccessUnitInfo au = media::InspectAccessUnit(codec, bytes, size);
  TFrameInfo info;
  info.codec = codec;
  info.keyframe = au.keyframe;
  if (au.keyframe && !media::HasAllParameterSets(codec, au)) {
    if (m_sets.Complete(codec) && m_sets.PrepareKeyframe(codec, bytes, size, m_prepared)) {
      bytes = m_prepared.data();
      size = m_prepared.size();
    } else {
      // Nothing can make it decode by itself: it goes on as a plain frame,
      // so no group is started at it.
      info.keyframe = false;
      LogOnce(kLoggedKeyframeWithoutSets, "Ключевой кадр RTSP пришел без SPS/PPS, и их еще нет");
    }
  }
  if (m_sets.Sps() != session.sizedSps) {
    session.sizedSps = m_sets.Sps();
    if (!media::ParseSpsSize(codec, session.sizedSps.data(), session.sizedSps.size(), session.width, session.height)) {
      session.width = session.height = 0;
    }
  }
  info.bytes = bytes;
  info.length = static_cast<std::int32_t>(std::min<std::size_t>(size, INT32_MAX));
  info.width = session.width;
  info.height = session.height;

  info.image = DecodePicture(info);
  if (m_sink != nullptr) {
    m_sink->NewFrame(info);
    return;
  }
  if (TNotifier* notifier = NotifyWindow()) notifier->Send(TNewFrame{&info}, stop);
}

TCamImage* TRTSPInputThread::DecodePicture(const TFrameInfo& info) {
  const TLive live = Live();
  if (m_decoder == nullptr || !live.decodeFrames) {
    m_decoderFed = false;
    return nullptr;
  }
  // A decoder that missed frames would build on pictures it never saw: it
  // starts again at the next keyframe.
  if (!m_decoderFed) m_decoder->Reset();
  m_decoderFed = true;
  const std::size_t size = static_cast<std::size_t>(info.length);
  const bool target = live.targetWidth > 0 && live.targetHeight > 0;
  const bool scale = live.scaleFrames && target && (info.width != live.targetWidth || info.height != live.targetHeight);
  if (scale && live.shrinkWhileScaling) {
    const auto to = media::TDecodeTarget::ScaledTo(live.targetWidth, live.targetHeight);
    return m_decoder->Decode(info.bytes, size, info.codec, m_decodeImage, to) ? &m_decodeImage : nullptr;
  }
  if (scale) {
    if (!m_decoder->Decode(info.bytes, size, info.codec, m_decodeImage, media::TDecodeTarget::WholePicture()))
      return nullptr;
    if (!m_scaleImage.SetSize(live.targetWidth, live.targetHeight)) return &m_decodeImage;
    m_decodeImage.ScaleInto(m_scaleImage);
    return &m_scaleImage;
  }
  const int shrink = live.decodeShrink;
  const auto to = shrink == 2 || shrink == 4 || shrink == 8 ? media::TDecodeTarget::ShrunkBy(shrink)
                                                            : media::TDecodeTarget::WholePicture();
  return m_decoder->Decode(info.bytes, size, info.codec, m_decodeImage, to) ? &m_decodeImage : nullptr;
}

}  // namespace norvista
