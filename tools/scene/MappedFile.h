// A whole file mapped read-only; shared with the archive library.
#pragma once

#include "recorder/archive/MappedFile.h"

namespace norvista::scenetool {
using namespace norvista::archive;
}  // namespace norvista::scenetool
