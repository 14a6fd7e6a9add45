// Small JPEG pictures made by the tests themselves with TurboJPEG, so no
// sample file is shipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace norvista::testing {

// A width x height picture with a gradient and a lighter square whose place
// depends on `seed`, so two seeds give two different frames.
std::string MakeJpeg(int width, int height, int seed = 0, int quality = 80);

// Same with one plain colour.
std::string MakeSolidJpeg(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, int quality = 80);

// Something that passes for a camera picture of exactly `length` bytes
// (at least 4): start marker, filler, end marker. For code that never
// looks inside a frame.
std::string FakeJpeg(std::size_t length, char fill = '\x11');

}  // namespace norvista::testing
