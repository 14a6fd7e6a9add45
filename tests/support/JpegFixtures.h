// Small JPEG pictures made by the tests themselves with TurboJPEG, so no
// sample file is shipped.
#pragma once

#include <cstdint>
#include <string>

namespace norvista::testing {

// A width x height picture with a gradient and a lighter square whose place
// depends on `seed`, so two seeds give two different frames.
std::string MakeJpeg(int width, int height, int seed = 0, int quality = 80);

// Same with one plain colour.
std::string MakeSolidJpeg(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, int quality = 80);

}  // namespace norvista::testing
