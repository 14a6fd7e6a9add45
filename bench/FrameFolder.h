// The frame loop of the side-by-side measurement taken from a folder: the
// noisy frames scripts/bench-peers.py makes once with ffmpeg, so the fake
// cameras and the decoding floor work on the very same JPEG bytes.
//
// Any thread; keeps no state.
#pragma once

#include <string>
#include <vector>

namespace norvista {

// Replaces `frames` with the *.jpg files of `folder` in name order. False
// (and `frames` empty) when there is none, more than 1000, or one cannot be
// read or is empty.
bool LoadFrameFolder(const std::string& folder, std::vector<std::string>& frames);

}  // namespace norvista
