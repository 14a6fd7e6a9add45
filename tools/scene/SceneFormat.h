// The scene format as the scene inspector names it: the reading code lives in
// the archive library (recorder/archive), which the inspector and the
// archive's player and export share.
#pragma once

#include "recorder/archive/SceneFormat.h"

namespace norvista::scenetool {
using namespace norvista::archive;
}  // namespace norvista::scenetool
