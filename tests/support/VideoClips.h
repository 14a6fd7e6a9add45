// H.264 and H.265 clips made by ffmpeg (libx264 / libx265) when a test asks
// for them, so no sample file is shipped. A clip is a real picture (a moving
// test pattern or a zooming fractal) with noise on every frame, coded without
// B-frames with a keyframe every `gopFrames` frames, each keyframe carrying
// its parameter sets, and access unit delimiters between frames: the stream a
// camera sends, cut the way the reader cuts it.
//
// A clip is made once per set of parameters in a test process and kept (in a
// temporary folder removed at exit); the reference returned stays valid until
// then. Safe to call from several threads. Tests that need a clip should skip
// when ffmpeg is missing (`VideoClipsAvailable()`).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recorder/media/Codec.h"

namespace norvista::testing {

enum class TClipContent : std::uint8_t {
  // ffmpeg's testsrc2: moving shapes, a counter and colour bars.
  TestPattern,
  // ffmpeg's mandelbrot: fine detail that changes in every frame.
  Fractal,
};

// One access unit of the clip, starting with its delimiter, in Annex-B form.
struct TClipFrame {
  std::vector<std::uint8_t> bytes;
  bool keyframe = false;
};

struct TVideoClip {
  // The whole Annex-B file (.h264 or .h265): the frames' bytes one after the
  // other. Empty, with no frames, when ffmpeg failed.
  std::string path;
  std::vector<TClipFrame> frames;
  // Why the clip could not be made; empty when it was.
  std::string error;
};

// True when ffmpeg is installed.
bool VideoClipsAvailable();

// `frames` frames of `width` x `height` (even sizes) at 25 frames a second.
const TVideoClip& MakeVideoClip(TCodec codec, int width, int height, int frames, int gopFrames,
                                TClipContent content = TClipContent::TestPattern);

}  // namespace norvista::testing
