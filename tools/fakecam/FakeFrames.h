// The pictures the fake camera serves: a loop of JPEG frames made with
// TurboJPEG at start, a bright square going round over a colour gradient with
// the frame number drawn in blocks in the top left corner, so a viewer (and
// the motion detector) sees movement and a person can tell frames apart.
//
// Any thread; the functions keep no state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/Status.h"

namespace norvista {

// Encodes `count` frames of width x height at JPEG quality 1..100 into `out`
// (replacing what it held). Fails on sizes outside 16..8192, a count outside
// 1..1000 or an encoder error, leaving `out` empty.
TStatus MakeFakeFrames(int width, int height, int count, int quality, std::vector<std::string>& out);

// A length at which `jpeg` can be cut so that it keeps its headers but loses
// its end marker: inside the compressed data, about half way. Never below 1,
// always below the size minus 2 for pictures of at least 4 bytes.
std::size_t FakeFrameCut(std::string_view jpeg);

}  // namespace norvista
