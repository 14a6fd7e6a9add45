// What the fake RTSP camera streams: an Annex-B clip (H.264 or H.265) cut
// into access units, its parameter sets for the session description, and the
// RTP payloads of one access unit (RFC 6184 for H.264, RFC 7798 for H.265).
// Also the making of such a clip with ffmpeg, for tests and the demo.
//
// Any thread; the functions keep no state.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "common/Status.h"
#include "recorder/media/Codec.h"

namespace norvista {

struct TRtspAccessUnit {
  std::vector<std::string> nals;  // each without its start code
  bool keyframe = false;
};

struct TRtspClip {
  TCodec codec = TCodec::H264;
  std::vector<TRtspAccessUnit> units;
  // The first of each kind found in the clip (empty when it has none).
  std::string vps;  // H.265 only
  std::string sps;
  std::string pps;
};

// Cuts an Annex-B byte stream into access units. A new unit starts at an
// access unit delimiter, at a parameter set or SEI after a coded slice, and
// at a slice that is the first of its picture after another slice, so clips
// without delimiters cut right too. Fails when there is no coded slice or no
// SPS and PPS (and VPS for H.265).
TStatus ParseRtspClip(TCodec codec, const std::string& annexB, TRtspClip& clip);
TStatus LoadRtspClip(TCodec codec, const std::string& path, TRtspClip& clip);

// The codec a clip file's name implies: .h264/.264/.avc -> H.264,
// .h265/.265/.hevc -> H.265; JPEG when the name says neither.
TCodec CodecFromClipName(const std::string& path);

// The RTP payloads of one access unit's NAL units, in order: a NAL unit that
// fits `maxPayload` goes alone, a larger one in fragments (FU-A, or FU for
// H.265); with `aggregate`, neighbouring small non-slice NAL units (parameter
// sets, delimiters, SEI) share one aggregation packet (STAP-A, or AP).
std::vector<std::string> PacketizeAccessUnit(TCodec codec, const std::vector<std::string>& nals, std::size_t maxPayload,
                                             bool aggregate);

struct TClipRecipe {
  TCodec codec = TCodec::H264;
  int width = 320;
  int height = 240;
  int frames = 50;
  int fps = 25;
  int keyframeInterval = 25;  // frames from one keyframe to the next
};

// Makes an Annex-B clip at `path` with ffmpeg (libx264 or libx265; no
// B-frames, a delimiter before every access unit, keyframes at the interval,
// moving test pictures with noise so the coder has detail to keep). Gives
// ffmpeg `timeout`, then ends it by its process id.
TStatus MakeClipWithFfmpeg(const TClipRecipe& recipe, const std::string& path,
                           std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace norvista
