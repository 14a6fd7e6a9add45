/*
 * Turns the fake camera tool's command-line arguments into a TFakeRtspOptions, filling its
 * TFakeRtspConfig as each option is met. An option takes its value after "=" or as the next
 * argument. The first unknown or bad option stops the parse and leaves a message in `error`. Once
 * every argument is read, a given --codec is applied to every stream, and a stream whose codec is
 * still not video is rejected. FakeRtspUsage holds the help text that lists the same options.
 */
#include "tools/fakertsp/FakeRtspOptions.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

namespace norvista {

namespace {

// Parses the whole of `text` as an integer in [low, high]. Trailing characters, overflow or an
// out-of-range value give nullopt: "65536" fails with high 65535, and "12ab" fails because `end`
// stops at 'a'.
template <typename T>
std::optional<T> ParseNumber(std::string_view text, T low, T high) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

// Like ParseNumber for a real number, bounded only below, so each caller checks any upper bound
// itself. from_chars accepts "inf" and "nan", which isfinite turns away.
std::optional<double> ParseReal(std::string_view text, double low) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < low) {
    return std::nullopt;
  }
  return value;
}

// Only these spellings are accepted; any other text, including "HEVC", gives nullopt.
std::optional<TCodec> ParseCodec(std::string_view text) {
  if (text == "h264" || text == "H264" || text == "H.264") return TCodec::H264;
  if (text == "h265" || text == "H265" || text == "H.265" || text == "hevc") return TCodec::H265;
  return std::nullopt;
}

}  // namespace

// Fields for options not given keep their incoming values. A repeated option overwrites the
// earlier one, except --clip and --stream, which append a stream each time.
bool ParseFakeRtspOptions(const std::vector<std::string>& args, TFakeRtspOptions& options, std::string& error) {
  TFakeRtspConfig& config = options.config;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    // Only "--" names are split at the first "=", so "--stream=/a=b.h264" gives the name
    // "--stream" and the value "/a=b.h264". "-h=x" stays whole and is reported as an unknown
    // option.
    if (const std::size_t equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
      inlineValue = name.substr(equals + 1);
      name.resize(equals);
    }
    // The option's value: written after "=" or as the next argument.
    auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    bool ok = true;
    if (name == "--help" || name == "-h") {
      // Flags take no value, so "--help=x" fails.
      ok = !inlineValue;
      options.help = true;
    } else if (name == "--port") {
      const auto v = value();
      const auto port = v ? ParseNumber<unsigned>(*v, 0, 65535) : std::nullopt;
      ok = port.has_value();
      if (ok) config.port = static_cast<std::uint16_t>(*port);
    } else if (name == "--clip" || name == "--stream") {
      // --clip FILE serves any path; --stream PATH=FILE serves one path.
      const auto v = value();
      // An empty file name is refused before any path splitting.
      ok = v && !v->empty();
      if (ok) {
        TFakeRtspStream stream;
        stream.clipPath = *v;
        if (name == "--stream") {
          // The last "=": a query may hold "=", a clip's file name does not.
          const std::size_t equals = v->rfind('=');
          // The path must start with "/", and a non-empty file must follow the last "=". For
          // "/live?ch=1=a.h264" the path is "/live?ch=1" and the file is "a.h264".
          ok = equals != std::string::npos && equals > 0 && (*v)[0] == '/' && equals + 1 < v->size();
          if (ok) {
            stream.path = v->substr(0, equals);
            stream.clipPath = v->substr(equals + 1);
          }
        }
        // The guess from the file name may be a non-video codec. It is checked after the loop,
        // because a --codec given later still replaces it.
        stream.codec = CodecFromClipName(stream.clipPath);
        if (ok) config.streams.push_back(std::move(stream));
      }
    } else if (name == "--codec") {
      const auto v = value();
      const auto codec = v ? ParseCodec(*v) : std::nullopt;
      ok = codec.has_value();
      if (ok) {
        options.codec = *codec;
        options.codecGiven = true;
      }
    } else if (name == "--size") {
      const auto v = value();
      // For "640x360", x is 3, w is 640 and h is 360. Both must lie in 16..8192 and be even, so
      // "641x360" fails.
      const std::size_t x = v ? v->find('x') : std::string::npos;
      const auto w =
          x != std::string::npos ? ParseNumber<int>(std::string_view(*v).substr(0, x), 16, 8192) : std::nullopt;
      const auto h =
          x != std::string::npos ? ParseNumber<int>(std::string_view(*v).substr(x + 1), 16, 8192) : std::nullopt;
      ok = w && h && *w % 2 == 0 && *h % 2 == 0;
      if (ok) {
        options.width = *w;
        options.height = *h;
      }
    } else if (name == "--fps") {
      const auto v = value();
      const auto fps = v ? ParseReal(*v, 0.001) : std::nullopt;
      // Frame rates run from 0.001 to 1000 inclusive.
      ok = fps.has_value() && *fps <= 1000;
      if (ok) config.fps = *fps;
    } else if (name == "--speed") {
      const auto v = value();
      // Zero is allowed here and means unpaced.
      const auto speed = v ? ParseReal(*v, 0) : std::nullopt;
      ok = speed.has_value();
      if (ok) config.speed = *speed;
    } else if (name == "--max-payload") {
      const auto v = value();
      const auto n = v ? ParseNumber<std::size_t>(*v, 16, 65000) : std::nullopt;
      ok = n.has_value();
      if (ok) config.maxPayload = *n;
    } else if (name == "--no-aggregate") {
      ok = !inlineValue;
      config.aggregate = false;
    } else if (name == "--auth") {
      const auto v = value();
      if (v && *v == "basic") {
        config.auth = TFakeRtspAuth::Basic;
      } else if (v && (*v == "digest" || *v == "digest-qop")) {
        config.auth = TFakeRtspAuth::Digest;
        config.digestQop = *v == "digest-qop";
      } else if (v && *v == "none") {
        config.auth = TFakeRtspAuth::None;
      } else {
        ok = false;
      }
    } else if (name == "--user") {
      const auto v = value();
      ok = v.has_value();
      if (ok) {
        config.user = *v;
        // --user alone switches on Digest. An --auth given earlier stays in force, and one given
        // later overrides it, "none" included.
        if (config.auth == TFakeRtspAuth::None) config.auth = TFakeRtspAuth::Digest;
      }
    } else if (name == "--password") {
      const auto v = value();
      ok = v.has_value();
      if (ok) config.password = *v;
    } else if (name == "--fault") {
      const auto v = value();
      // Fault errors return their own messages instead of the generic one at the end of the loop.
      if (!v) {
        error = "--fault needs a name";
        return false;
      }
      // "stall=5" gives the name "stall" and N 5. Without "=", substr(0, npos) takes the whole
      // value, and faultFrame keeps its earlier value (10 by default).
      const std::size_t equals = v->find('=');
      if (!FakeRtspFaultFromName(std::string_view(*v).substr(0, equals), config.fault)) {
        error = "unknown fault: " + v->substr(0, equals);
        return false;
      }
      if (equals != std::string::npos) {
        const auto n = ParseNumber<int>(std::string_view(*v).substr(equals + 1), 1, 1'000'000'000);
        ok = n.has_value();
        if (ok) config.faultFrame = *n;
      }
    } else if (name == "--session-timeout") {
      // N: announced; N! : announced and enforced.
      const auto v = value();
      // "30!" enforces the time-out and parses "30". A lone "!" leaves an empty number, which
      // fails, as does an empty value.
      const bool enforce = v && !v->empty() && v->back() == '!';
      const auto n =
          v ? ParseNumber<int>(std::string_view(*v).substr(0, v->size() - (enforce ? 1 : 0)), 1, 86400) : std::nullopt;
      ok = n.has_value();
      if (ok) {
        config.sessionTimeout = *n;
        config.enforceSessionTimeout = enforce;
      }
    } else if (name == "--oversize-bytes") {
      const auto v = value();
      // The upper bound is 1 GiB, 1073741824 bytes.
      const auto n = v ? ParseNumber<std::size_t>(*v, 16, 1024u * 1024 * 1024) : std::nullopt;
      ok = n.has_value();
      if (ok) config.oversizeBytes = *n;
    } else if (name == "--duration") {
      const auto v = value();
      const auto seconds = v ? ParseReal(*v, 0) : std::nullopt;
      ok = seconds.has_value();
      if (ok) options.durationSeconds = *seconds;
    } else {
      // The message shows the raw argument, with any "=value" still attached.
      error = "unknown option: " + args[i];
      return false;
    }
    if (!ok) {
      // Here `name` has any inline value already cut off.
      error = "missing or bad value for " + name;
      return false;
    }
  }
  // The codec is applied only now, so --codec may come before or after the clips. A clip with no
  // --codec and an unrecognised extension fails here.
  for (TFakeRtspStream& stream : config.streams) {
    if (options.codecGiven) stream.codec = options.codec;
    if (!IsVideo(stream.codec)) {
      error = "cannot tell the codec of " + stream.clipPath + " (name it .h264 or .h265, or give --codec)";
      return false;
    }
  }
  return true;
}

// The defaults printed here match TFakeRtspConfig's: 20971520 is 20 * 1024 * 1024. Any option
// added to the parser has to be listed here by hand.
std::string FakeRtspUsage() {
  return R"(norvista-fakertsp: an RTSP camera stand-in on 127.0.0.1

  --port N               port to listen on (0: the system picks; default 0)
  --clip FILE            Annex-B clip served at any path (.h264 or .h265)
  --stream PATH=FILE     a clip served at PATH only (may be given more than once)
  --codec h264|h265      the clips' codec (default: from the file name); with no
                         clip, the codec of the one made with ffmpeg
  --size WxH             size of the clip made with ffmpeg (default 640x360)
  --fps F                frames a second of the timestamps and the pacing (25)
  --speed S              pacing as a multiple of real time (0: unpaced; 1)
  --max-payload N        RTP payload bytes before fragmenting (1400)
  --no-aggregate         no STAP-A / AP packets
  --user U --password P  demand authorisation (Digest unless --auth basic)
  --auth none|basic|digest|digest-qop
                         digest-qop offers qop="auth" and demands its use
  --fault NAME[=N]       one fault; N is the frame it strikes at (10):
      inband-only          parameter sets only in the stream
      sdp-only             parameter sets only in the SDP
      empty-pps            an empty PPS in the SDP, the real one in-band
      no-first-timestamp   the first RTP packet has timestamp 0
      timestamp-jump       3 hours forward at frame N, back at frame 2N
      ssrc-change          a new SSRC and sequence at frame N
      garbage              TCP: a cut packet and random bytes at frame N
      reset-mid-frame      reset in the middle of frame N
      stall                nothing more after N frames, connection kept
      unauthorized         401 to everything but OPTIONS
      session-not-found    454 to PLAY
      session-expired      after N frames no RTP, 454 to GET_PARAMETER
      oversize             frame N is one huge access unit (--oversize-bytes)
      audio                an extra PCMA audio track
      mjpeg                only a JPEG/90000 video track
      tcp-only             461 to a SETUP for UDP
      udp-only             461 to a SETUP for interleaved TCP
      rtp-extension        RTP header extensions, and padding on each unit's last packet
  --oversize-bytes N     size of the oversize access unit (20971520)
  --session-timeout N[!] the session time-out announced (60); with "!" a
                         session without a request for that long is closed
  --duration S           end after S seconds (default: run until SIGINT/SIGTERM)
  --help                 this text
)";
}

}  // namespace norvista
