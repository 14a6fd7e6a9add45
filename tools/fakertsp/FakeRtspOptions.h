// The command line of norvista-fakertsp turned into a camera configuration,
// apart from main() so the reading of options can be tested.
//
// Any thread; the functions keep no state.
#pragma once

#include <string>
#include <vector>

#include "tools/fakertsp/FakeRtspCamera.h"

namespace norvista {

struct TFakeRtspOptions {
  TFakeRtspConfig config;
  // With no clip named, the program makes one with ffmpeg in this codec and
  // size (and removes it at the end).
  TCodec codec = TCodec::H264;
  bool codecGiven = false;
  int width = 640;
  int height = 360;
  double durationSeconds = 0;  // > 0: the program ends by itself after this long
  bool help = false;
};

// Reads the arguments (without the program name) into `options`, starting
// from what it holds. False with a message in `error` on an unknown option or
// an unusable value.
bool ParseFakeRtspOptions(const std::vector<std::string>& args, TFakeRtspOptions& options, std::string& error);

// The text --help prints.
std::string FakeRtspUsage();

}  // namespace norvista
