// The command line of norvista-fakecam turned into a camera configuration,
// apart from main() so the reading of options can be tested.
//
// Any thread; the functions keep no state.
#pragma once

#include <string>
#include <vector>

#include "tools/fakecam/FakeCamera.h"

namespace norvista {

struct TFakeCameraOptions {
  TFakeCameraConfig config;
  double durationSeconds = 0;  // > 0: the program ends by itself after this long
  bool help = false;
};

// Reads the arguments (without the program name) into `options`, starting
// from what it holds. False with a message in `error` on an unknown option or
// an unusable value.
bool ParseFakeCameraOptions(const std::vector<std::string>& args, TFakeCameraOptions& options, std::string& error);

// The text --help prints.
std::string FakeCameraUsage();

}  // namespace norvista
