/*
 * Turns an Annex-B H.264 or H.265 byte stream into a clip of access units, cuts one access unit
 * into RTP payloads, and can have ffmpeg write such a stream. LoadRtspClip reads the whole file
 * and hands it to ParseRtspClip. ParseRtspClip splits the bytes into NAL units, groups them into
 * access units and copies out the first VPS, SPS and PPS it meets. PacketizeAccessUnit then takes
 * one unit's NAL units and sends each alone, in fragments, or aggregated with small neighbours.
 * The helpers in the unnamed namespace read and build the one- or two-byte NAL headers that both
 * paths need. MakeClipWithFfmpeg runs ffmpeg as a child process and polls it until it exits or its
 * time runs out.
 */
#include "tools/fakertsp/RtspClip.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "recorder/media/AnnexB.h"

extern char** environ;

namespace norvista {

namespace {

using media::NalType;
using media::TNalUnit;

// Points a TNalUnit at the string's own bytes so NalType can read the header; the string must stay
// alive for the call.
int TypeOf(TCodec codec, const std::string& nal) {
  TNalUnit unit;
  unit.data = reinterpret_cast<const std::uint8_t*>(nal.data());
  unit.size = nal.size();
  return NalType(codec, unit);
}

bool IsDelimiter(TCodec codec, int type) {
  return (codec == TCodec::H264 && type == media::kH264Aud) || (codec == TCodec::H265 && type == media::kH265Aud);
}

// NAL units that come before the slices of their access unit, so one after a
// slice begins the next unit.
bool IsLeadingNonVcl(TCodec codec, int type) {
  if (codec == TCodec::H264) return type == 6 || type == 7 || type == 8 || (type >= 14 && type <= 18);
  return (type >= 32 && type <= 34) || type == media::kH265PrefixSei || (type >= 41 && type <= 44) ||
         (type >= 48 && type <= 55);
}

// The slice is the first of its picture: H.264 first_mb_in_slice == 0 (its
// Exp-Golomb code is the single bit 1), H.265 first_slice_segment_in_pic_flag.
bool IsFirstSlice(TCodec codec, const std::string& nal) {
  // H.264 has a one-byte NAL header and H.265 a two-byte one, and the slice header starts right
  // after it. A unit with nothing past its header never counts as a first slice. Example: an H.264
  // slice whose second byte is 0x88 has its top bit set, so first_mb_in_slice is 0.
  const std::size_t header = codec == TCodec::H264 ? 1 : 2;
  if (nal.size() <= header) return false;
  return (static_cast<std::uint8_t>(nal[header]) & 0x80) != 0;
}

// The header of an aggregation or fragmentation packet keeps the F and NRI
// bits (H.264), or F, layer and temporal id (H.265), of the NAL unit it
// carries and puts its own type in.
std::string PayloadHeader(TCodec codec, const std::string& nal, int type) {
  // H.264: mask 0xE0 keeps F and NRI, so a header byte 0x65 with type 28 gives 0x60 | 28 = 0x7C.
  // H.265: mask 0x81 keeps F and the top bit of the layer id, the type goes into bits 1 to 6, and
  // the second byte is copied; a first byte 0x26 with type 49 gives 0x00 | 0x62 = 0x62. The caller
  // must pass a unit of at least headerSize bytes.
  if (codec == TCodec::H264) return std::string(1, static_cast<char>((nal[0] & 0xE0) | type));
  std::string header(2, '\0');
  header[0] = static_cast<char>((nal[0] & 0x81) | (type << 1));
  header[1] = nal[1];
  return header;
}

void AppendSize16(std::string& out, std::size_t size) {
  out.push_back(static_cast<char>((size >> 8) & 0xFF));
  out.push_back(static_cast<char>(size & 0xFF));
}

}  // namespace

// Builds into a local clip and assigns `clip` only at the end, so on any error the caller's clip
// is unchanged. close() keeps a unit only if it holds a slice, so non-slice NAL units with no
// slice after them are dropped at the next boundary.
TStatus ParseRtspClip(TCodec codec, const std::string& annexB, TRtspClip& clip) {
  if (!IsVideo(codec)) return TStatus::Error(TErrorKind::Argument, "a clip is H.264 or H.265");
  TRtspClip parsed;
  parsed.codec = codec;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(annexB.data());
  TRtspAccessUnit current;
  bool currentHasVcl = false;
  auto close = [&] {
    if (!current.nals.empty() && currentHasVcl) parsed.units.push_back(std::move(current));
    current = TRtspAccessUnit();
    currentHasVcl = false;
  };
  for (const TNalUnit& unit : media::SplitNalUnits(bytes, annexB.size())) {
    std::string nal(reinterpret_cast<const char*>(unit.data), unit.size);
    const int type = NalType(codec, unit);
    if (type < 0) continue;
    const bool vcl = media::IsVcl(codec, type);
    // The boundary is decided before the NAL unit is appended, so a delimiter, leading non-slice
    // unit or first slice opens the new unit instead of ending the old one. Example: slice A, SPS,
    // slice B gives [A] and [SPS, B]. Slice A followed by a slice whose first bit is 0 stays one
    // unit of two slices.
    if (IsDelimiter(codec, type)) {
      close();
    } else if (currentHasVcl && (IsLeadingNonVcl(codec, type) || (vcl && IsFirstSlice(codec, nal)))) {
      close();
    }
    if (codec == TCodec::H265 && type == media::kH265Vps && parsed.vps.empty()) parsed.vps = nal;
    if (type == (codec == TCodec::H264 ? media::kH264Sps : media::kH265Sps) && parsed.sps.empty()) parsed.sps = nal;
    if (type == (codec == TCodec::H264 ? media::kH264Pps : media::kH265Pps) && parsed.pps.empty()) parsed.pps = nal;
    if (vcl) {
      currentHasVcl = true;
      if (media::IsKeyframeType(codec, type)) current.keyframe = true;
    }
    current.nals.push_back(std::move(nal));
  }
  close();
  if (parsed.units.empty()) return TStatus::Error(TErrorKind::Argument, "the clip holds no coded picture");
  if (parsed.sps.empty() || parsed.pps.empty() || (codec == TCodec::H265 && parsed.vps.empty())) {
    return TStatus::Error(TErrorKind::Argument, "the clip lacks its parameter sets");
  }
  clip = std::move(parsed);
  return TStatus::Ok();
}

TStatus LoadRtspClip(TCodec codec, const std::string& path, TRtspClip& clip) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return TStatus::Error(TErrorKind::System, "cannot read the clip " + path);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseRtspClip(codec, bytes, clip).Wrapped("clip " + path);
}

TCodec CodecFromClipName(const std::string& path) {
  // Only the text after the last dot counts, compared without regard to case: "CLIP.HEVC" gives
  // H.265, and a name with no dot or ending in ".mp4" gives JPEG.
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return TCodec::Jpeg;
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "h264" || extension == "264" || extension == "avc") return TCodec::H264;
  if (extension == "h265" || extension == "265" || extension == "hevc") return TCodec::H265;
  return TCodec::Jpeg;
}

std::vector<std::string> PacketizeAccessUnit(TCodec codec, const std::vector<std::string>& nals, std::size_t maxPayload,
                                             bool aggregate) {
  const std::size_t headerSize = codec == TCodec::H264 ? 1 : 2;
  const int aggregateType = codec == TCodec::H264 ? 24 : 48;
  const int fragmentType = codec == TCodec::H264 ? 28 : 49;
  // Room for the headers of a fragment and one byte of data at least.
  maxPayload = std::max(maxPayload, headerSize + 2);
  std::vector<std::string> packets;
  std::vector<const std::string*> pending;  // small NAL units waiting to be aggregated
  std::size_t pendingSize = headerSize;
  auto flush = [&] {
    // A lone pending unit goes out bare, because an aggregation header and length for one unit
    // would only add bytes. For several units, the aggregation header takes its F/NRI bits (or F,
    // layer and temporal id) from the first pending unit.
    if (pending.size() == 1) {
      packets.push_back(*pending.front());
    } else if (pending.size() > 1) {
      std::string packet = PayloadHeader(codec, *pending.front(), aggregateType);
      for (const std::string* nal : pending) {
        AppendSize16(packet, nal->size());
        packet += *nal;
      }
      packets.push_back(std::move(packet));
    }
    pending.clear();
    pendingSize = headerSize;
  };
  for (const std::string& nal : nals) {
    if (nal.size() <= headerSize) continue;
    const int type = TypeOf(codec, nal);
    // Small means a non-slice unit that fits an aggregation packet by itself, with its 2-byte
    // length. Slices never count as small, so they are never aggregated.
    const bool small = !media::IsVcl(codec, type) && nal.size() + 2 + headerSize <= maxPayload;
    if (aggregate && small) {
      // Flushes first when this unit would push the packet past maxPayload. Example with H.264 and
      // maxPayload 30: a 20-byte SPS makes pendingSize 1 + 22 = 23. A 6-byte PPS would make 31, so
      // the SPS goes out alone and the PPS starts a new group.
      if (pendingSize + 2 + nal.size() > maxPayload) flush();
      pending.push_back(&nal);
      pendingSize += 2 + nal.size();
      continue;
    }
    flush();
    if (nal.size() <= maxPayload) {
      packets.push_back(nal);
      continue;
    }
    // Each fragment is the payload header with the fragmentation type, then an FU header with the
    // unit's own type, S (0x80) on the first fragment and E (0x40) on the last, then the next
    // bytes past the original header. Example with H.264, maxPayload 1400 and a 3000-byte unit:
    // room is 1398, so the 2999 bytes go as 1398, 1398 and 203.
    const std::string indicator = PayloadHeader(codec, nal, fragmentType);
    const int ownType = codec == TCodec::H264 ? (nal[0] & 0x1F) : ((nal[0] >> 1) & 0x3F);
    const std::size_t room = maxPayload - headerSize - 1;
    for (std::size_t at = headerSize; at < nal.size(); at += room) {
      const std::size_t take = std::min(room, nal.size() - at);
      std::uint8_t fuHeader = static_cast<std::uint8_t>(ownType);
      if (at == headerSize) fuHeader |= 0x80;
      if (at + take == nal.size()) fuHeader |= 0x40;
      std::string packet = indicator;
      packet.push_back(static_cast<char>(fuHeader));
      packet.append(nal, at, take);
      packets.push_back(std::move(packet));
    }
  }
  flush();
  return packets;
}

TStatus MakeClipWithFfmpeg(const TClipRecipe& recipe, const std::string& path, std::chrono::milliseconds timeout) {
  if (!IsVideo(recipe.codec)) return TStatus::Error(TErrorKind::Argument, "a clip is H.264 or H.265");
  const std::string size = std::to_string(recipe.width) + "x" + std::to_string(recipe.height);
  const std::string keyint = std::to_string(recipe.keyframeInterval);
  std::vector<std::string> args = {"ffmpeg",       "-nostdin",
                                   "-hide_banner", "-loglevel",
                                   "error",        "-y",
                                   "-f",           "lavfi",
                                   "-i",           "testsrc2=size=" + size + ":rate=" + std::to_string(recipe.fps),
                                   "-vf",          "noise=alls=12:allf=t+u",
                                   "-frames:v",    std::to_string(recipe.frames),
                                   "-pix_fmt",     "yuv420p"};
  if (recipe.codec == TCodec::H264) {
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-g", keyint, "-keyint_min", keyint,
                             "-sc_threshold", "0", "-bsf:v", "h264_metadata=aud=insert", "-f", "h264", path});
  } else {
    args.insert(args.end(), {"-c:v", "libx265", "-preset", "veryfast", "-x265-params",
                             "log-level=error:bframes=0:keyint=" + keyint + ":min-keyint=" + keyint + ":scenecut=0",
                             "-bsf:v", "hevc_metadata=aud=insert", "-f", "hevc", path});
  }
  // argv points into the strings' buffers, so args must stay alive and unchanged until
  // posix_spawnp returns.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string log = path + ".ffmpeg.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return TStatus::Error(TErrorKind::System, std::string("cannot run ffmpeg: ") + strerror(spawned));
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  // Polls without blocking every 20 ms so the deadline can be checked. On timeout the child is
  // killed, then waited for so it is reaped.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return TStatus::Error(TErrorKind::System, "ffmpeg did not finish the clip in time");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Death by a signal or any non-zero exit counts as failure, and the message then carries
  // everything ffmpeg wrote to its log.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    return TStatus::Error(TErrorKind::System, "ffmpeg failed making " + path + ": " + text.str());
  }
  ::unlink(log.c_str());
  return TStatus::Ok();
}

}  // namespace norvista
