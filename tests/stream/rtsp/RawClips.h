// Real H.264/H.265 streams for the video tests: clips made by ffmpeg on the
// spot (moving, detailed test pictures), cut into access units, and checked
// by ffmpeg's own decoder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "recorder/media/AnnexB.h"
#include "recorder/media/Codec.h"
#include "tests/support/TempHome.h"

namespace norvista::testing {

using TBytes = std::vector<std::uint8_t>;

// Standard output (and error, when asked) of a shell command.
inline std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    pclose(pipe);
  }
  return out;
}

inline const char* RawFormat(TCodec codec) { return codec == TCodec::H265 ? "hevc" : "h264"; }

// `frames` frames of a moving test picture, a keyframe every `gop`, as a raw
// Annex-B stream (the parameter sets in-band before every keyframe);
// `options` go to the encoder's own parameters ("slices=2").
inline TBytes MakeClip(const TTempHome& home, TCodec codec, int width, int height, const std::string& pixelFormat,
                       int frames, int gop, const std::string& options = {}) {
  const std::string out = home / (std::string("clip.") + RawFormat(codec));
  const std::string keyint = std::to_string(gop);
  const std::string encoder = codec == TCodec::H265
                                  ? "libx265 -x265-params log-level=error:keyint=" + keyint + ":min-keyint=" + keyint +
                                        (options.empty() ? "" : ":" + options)
                                  : "libx264 -g " + keyint + " -keyint_min " + keyint + " -sc_threshold 0" +
                                        (options.empty() ? "" : " -x264-params " + options);
  Capture("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
          ":rate=25 -frames:v " + std::to_string(frames) + " -pix_fmt " + pixelFormat +
          " -threads 1 -preset ultrafast -c:v " + encoder + " -bf 0 -f " + RawFormat(codec) + " '" + out + "' 2>&1");
  const std::string bytes = ReadWholeFile(out);
  return TBytes(bytes.begin(), bytes.end());
}

// One coded slice per picture (as ffmpeg makes them single-threaded): an
// access unit is the NAL units up to and including the next slice.
inline std::vector<TBytes> SplitAccessUnits(TCodec codec, const TBytes& stream) {
  std::vector<TBytes> units;
  TBytes current;
  for (const media::TNalUnit& nal : media::SplitNalUnits(stream.data(), stream.size())) {
    current.insert(current.end(), {0, 0, 0, 1});
    current.insert(current.end(), nal.data, nal.data + nal.size);
    if (media::IsVcl(codec, media::NalType(codec, nal))) units.push_back(std::move(current)), current.clear();
  }
  return units;
}

// The frames ffmpeg decodes from a raw stream, and what its decoder said.
struct TDecoded {
  int frames = 0;
  std::string errors;
};
inline TDecoded Decode(const TTempHome& home, TCodec codec, const TBytes& stream) {
  const std::string path = home / (std::string("decode.") + RawFormat(codec));
  home.WriteFile(path.substr(home.Path().size() + 1), std::string(stream.begin(), stream.end()));
  TDecoded d;
  d.errors = Capture(std::string("ffmpeg -v error -f ") + RawFormat(codec) + " -i '" + path + "' -f null - 2>&1");
  d.frames = std::atoi(Capture(std::string("ffprobe -v error -f ") + RawFormat(codec) +
                               " -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 '" +
                               path + "'")
                           .c_str());
  return d;
}

}  // namespace norvista::testing
