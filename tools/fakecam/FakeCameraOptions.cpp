/*
 * Turns the fake camera tool's command-line arguments into a TFakeCameraConfig plus the tool's own
 * run options, and supplies the usage text. ParseFakeCameraOptions walks the arguments once, left
 * to right, and writes each option straight into options.config or options, so a repeated option
 * overrides the earlier one. --fault instead sets one field of config.faults per use, so faults
 * accumulate. The first unknown option or bad value sets the error text and returns false, and
 * fields already written stay changed. All numbers pass through from_chars helpers that demand the
 * whole text be consumed and fall inside a range.
 */
#include "tools/fakecam/FakeCameraOptions.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

namespace norvista {

namespace {

// Succeeds only when from_chars consumes every character, reports no error and the value lies in
// [low, high] inclusive. For example, "12a" stops at 'a' and is rejected. Empty text and a leading
// '+' are refused by from_chars itself, and so is a leading '-' for unsigned types. A value too
// big for T gives result_out_of_range.
template <typename T>
std::optional<T> ParseNumber(std::string_view text, T low, T high) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

// Also parses --duration. The isfinite check is needed because from_chars accepts "inf" and "nan".
// Zero is allowed, while negative values are refused.
std::optional<double> ParseFps(std::string_view text) {
  // from_chars for double is in g++ 12's library; keep to it for one locale.
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0) return std::nullopt;
  return value;
}

// The text is "name" or "name=value", split at the first '='. A bare name leaves value empty
// (nullopt), while "name=" gives an empty string, which ParseNumber rejects. On failure, error
// names either the unknown fault or the whole text.
bool ParseFault(std::string_view text, TFakeCameraFaults& faults, std::string& error) {
  const std::size_t equals = text.find('=');
  const std::string_view name = text.substr(0, equals);
  const std::optional<std::string_view> value =
      equals == std::string_view::npos ? std::nullopt : std::optional(text.substr(equals + 1));
  constexpr int kIntMax = std::numeric_limits<int>::max();
  // The count of a fault, or `fallback` when none is written.
  auto count = [&](int fallback, int low) -> std::optional<int> {
    if (!value) return fallback;
    return ParseNumber<int>(*value, low, kIntMax);
  };
  // Byte counts run from 1 to 256 MiB; "garbage=0" is therefore refused.
  auto size = [&](std::size_t fallback) -> std::optional<std::size_t> {
    if (!value) return fallback;
    return ParseNumber<std::size_t>(*value, 1, 256u * 1024 * 1024);
  };
  std::optional<int> n;
  std::optional<std::size_t> bytes;
  bool ok = true;
  if (name == "status") {
    // Status has no default, so a bare "status" fails. The assignment inside && runs only when a
    // value was written.
    ok = value && (n = ParseNumber<int>(*value, 100, 999));
    if (ok) faults.status = *n;
  } else if (name == "html") {
    // These switches take no value: "html=1" fails.
    ok = !value;
    faults.html = true;
  } else if (name == "garbage") {
    ok = static_cast<bool>(bytes = size(4096));
    if (ok) faults.garbageBytes = *bytes;
  } else if (name == "bad-part") {
    ok = static_cast<bool>(n = count(1, 1));
    if (ok) faults.badPartEvery = *n;
  } else if (name == "truncate") {
    ok = static_cast<bool>(n = count(1, 1));
    if (ok) faults.truncateEvery = *n;
  } else if (name == "html-part") {
    ok = static_cast<bool>(n = count(1, 1));
    if (ok) faults.htmlPartEvery = *n;
  } else if (name == "cut-close") {
    ok = static_cast<bool>(n = count(5, 1));
    if (ok) faults.cutCloseAt = *n;
  } else if (name == "reset") {
    ok = static_cast<bool>(n = count(5, 1));
    if (ok) faults.resetAt = *n;
  } else if (name == "stall") {
    ok = static_cast<bool>(n = count(0, 0));
    if (ok) faults.stallAfter = *n;
  } else if (name == "close-every") {
    ok = static_cast<bool>(n = count(1, 1));
    if (ok) faults.closeEvery = *n;
  } else if (name == "drip") {
    ok = static_cast<bool>(bytes = size(4096));
    if (ok) faults.dripBytes = *bytes;
  } else if (name == "drip-pause") {
    // A value is required here; 0 to 1,000,000 microseconds, that is up to one second between
    // dripped bytes.
    ok = value && (n = ParseNumber<int>(*value, 0, 1'000'000));
    if (ok) faults.dripPause = std::chrono::microseconds(*n);
  } else if (name == "endless-header") {
    ok = !value;
    faults.endlessHeader = true;
  } else if (name == "long-header") {
    ok = static_cast<bool>(bytes = size(8192));
    if (ok) faults.longHeaderLine = *bytes;
  } else {
    // Returns at once so the generic "bad value" message below does not replace this one.
    error = "unknown fault: " + std::string(name);
    return false;
  }
  if (!ok) error = "bad value in --fault " + std::string(text);
  return ok;
}

}  // namespace

bool ParseFakeCameraOptions(const std::vector<std::string>& args, TFakeCameraOptions& options, std::string& error) {
  TFakeCameraConfig& config = options.config;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    // Only arguments starting with "--" are split, so "--port=8080" becomes name "--port" with
    // inline "8080". "-h=x" stays whole and ends up as an unknown option.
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
    // A switch given as "--name=value" (e.g. "--help=yes") is refused rather than ignored.
    auto flag = [&](bool& target) {
      if (inlineValue) return false;
      target = true;
      return true;
    };
    bool ok = true;
    if (name == "--help" || name == "-h") {
      ok = flag(options.help);
    } else if (name == "--port") {
      const auto v = value();
      // The range 0..65535 makes the narrowing cast below lossless.
      const auto port = v ? ParseNumber<unsigned>(*v, 0, 65535) : std::nullopt;
      ok = port.has_value();
      if (ok) config.port = static_cast<std::uint16_t>(*port);
    } else if (name == "--mode") {
      const auto v = value();
      if (v && (*v == "mjpeg" || *v == "multipart")) {
        config.mode = TFakeStreamMode::Multipart;
      } else if (v && *v == "single") {
        config.mode = TFakeStreamMode::Single;
      } else {
        ok = false;
      }
    } else if (name == "--size") {
      const auto v = value();
      // The text is split at the first lowercase 'x'. "640x480" gives 640 and 480, while "640X480"
      // has no 'x' and fails. Each side must be 16..8192.
      const std::size_t x = v ? v->find('x') : std::string::npos;
      const auto w =
          x != std::string::npos ? ParseNumber<int>(std::string_view(*v).substr(0, x), 16, 8192) : std::nullopt;
      const auto h =
          x != std::string::npos ? ParseNumber<int>(std::string_view(*v).substr(x + 1), 16, 8192) : std::nullopt;
      ok = w && h;
      if (ok) {
        config.width = *w;
        config.height = *h;
      }
    } else if (name == "--fps") {
      const auto v = value();
      const auto fps = v ? ParseFps(*v) : std::nullopt;
      ok = fps.has_value();
      if (ok) config.fps = *fps;
    } else if (name == "--quality") {
      const auto v = value();
      const auto q = v ? ParseNumber<int>(*v, 1, 100) : std::nullopt;
      ok = q.has_value();
      if (ok) config.quality = *q;
    } else if (name == "--frames") {
      const auto v = value();
      const auto n = v ? ParseNumber<int>(*v, 1, 1000) : std::nullopt;
      ok = n.has_value();
      if (ok) config.frameCount = *n;
    } else if (name == "--http-version") {
      const auto v = value();
      ok = v && !v->empty();
      if (ok) config.httpVersion = *v;
    } else if (name == "--multipart-type") {
      const auto v = value();
      ok = v && !v->empty();
      if (ok) config.multipartType = *v;
    } else if (name == "--boundary") {
      const auto v = value();
      ok = v && !v->empty();
      if (ok) config.boundary = *v;
    } else if (name == "--quoted-boundary") {
      ok = flag(config.quotedBoundary);
    } else if (name == "--no-part-length") {
      ok = !inlineValue;
      if (ok) config.partLength = false;
    } else if (name == "--no-boundary-dashes") {
      ok = !inlineValue;
      if (ok) config.boundaryDashes = false;
    } else if (name == "--single-length") {
      const auto v = value();
      if (v && *v == "header") {
        config.singleLength = TFakeLengthForm::Header;
      } else if (v && *v == "none") {
        config.singleLength = TFakeLengthForm::None;
      } else if (v && *v == "no-blank") {
        config.singleLength = TFakeLengthForm::NoBlank;
      } else {
        ok = false;
      }
    } else if (name == "--content-type") {
      const auto v = value();
      ok = v && !v->empty();
      if (ok) config.contentType = *v;
    } else if (name == "--user") {
      // Unlike the text options, an empty user name is accepted; it leaves authorisation off.
      const auto v = value();
      ok = v.has_value();
      if (ok) config.user = *v;
    } else if (name == "--password") {
      const auto v = value();
      ok = v.has_value();
      if (ok) config.password = *v;
    } else if (name == "--fault") {
      const auto v = value();
      // Returns directly so the message ParseFault wrote is kept and not overwritten by the
      // generic one.
      if (!v) {
        error = "--fault needs a name";
        return false;
      }
      if (!ParseFault(*v, config.faults, error)) return false;
    } else if (name == "--duration") {
      const auto v = value();
      // Reuses the fps parser: any finite, non-negative number of seconds, fractions included.
      const auto seconds = v ? ParseFps(*v) : std::nullopt;
      ok = seconds.has_value();
      if (ok) options.durationSeconds = *seconds;
    } else {
      error = "unknown option: " + args[i];
      return false;
    }
    if (!ok) {
      // The name here has any inline "=value" already stripped off.
      error = "missing or bad value for " + name;
      return false;
    }
  }
  return true;
}

// The defaults shown in brackets for the faults match the fallbacks passed to count and size in
// ParseFault.
std::string FakeCameraUsage() {
  return R"(norvista-fakecam: a network camera stand-in on 127.0.0.1

  --port N                 port to listen on (0: the system picks; default 0)
  --mode mjpeg|single      multipart Motion-JPEG stream or one JPEG per request
  --size WxH               picture size (default 320x240)
  --fps F                  frames a second (0: as fast as the client reads; default 25)
  --quality Q              JPEG quality 1..100 (default 80)
  --frames N               frames in the loop (default 25)
  --http-version V         version in the status line (default 1.0)
  --multipart-type TEXT    multipart/x-mixed-replace (default) or multipart/mixed
  --boundary TEXT          boundary text (default myboundary)
  --quoted-boundary        boundary="..." in the Content-Type
  --no-part-length         no Content-Length in the parts
  --no-boundary-dashes     boundary line in the parts without the leading "--"
  --single-length header|none|no-blank
                           "Content-Length: N", no length, or "Content-Length:N"
  --content-type TEXT      the whole Content-Type value of the response
  --user U --password P    demand Basic authorisation (401 otherwise)
  --fault NAME[=N]         may be given more than once:
      status=N             answer with status N (3xx with a Location) and close
      html                 a text/html page instead of pictures
      garbage[=N]          N bytes of garbage instead of a response (4096)
      bad-part[=N]         every Nth part is not a JPEG (1)
      truncate[=N]         every Nth frame cut before its end marker (1)
      html-part[=N]        every Nth part is a text/html page (1)
      cut-close[=N]        frame N sent half way, then the connection closes (5)
      reset[=N]            frame N sent half way, then the connection is reset (5)
      stall[=N]            stop sending after N frames, keep the connection (0)
      close-every[=N]      close after every N frames (1)
      drip[=N]             the first N bytes one at a time (4096)
      drip-pause=US        pause between dripped bytes in microseconds (1000)
      endless-header       header lines without end
      long-header[=N]      an extra header line of N bytes (8192)
  --duration S             end after S seconds (default: run until SIGINT/SIGTERM)
  --help                   this text
)";
}

}  // namespace norvista
