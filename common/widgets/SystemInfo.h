// What the about box says about the machine: the name of the running system
// and its memory.
//
// Free functions, any thread; each call reads the system afresh.
#pragma once

#include <cstdint>
#include <string>

#include "common/FormatSettings.h"

namespace norvista {

// The distribution's name as /etc/os-release gives it (PRETTY_NAME), else the
// kernel's name and release; "Linux" when neither can be read.
std::string SystemEditionName();

struct TMemoryStatus {
  std::uint64_t totalPhys = 0;
  std::uint64_t availPhys = 0;
};
// Total and available physical memory (available as the kernel estimates it
// for new programs, else the free memory); zeros when unknown.
TMemoryStatus ReadMemoryStatus();

// "Память всего: <size>, свободно: <size>".
std::string MemoryText(const TMemoryStatus& status, const TFormatSettings& fs);

}  // namespace norvista
