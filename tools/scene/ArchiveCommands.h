// The scene inspector's commands on a camera's whole archive: export a time
// range to a Matroska file (or a folder of JPEG files), and search the
// recorded caption lines.
//
// Free functions, any thread.
#pragma once

#include <atomic>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "common/DateTime.h"
#include "common/FormatSettings.h"

namespace norvista::scenetool {

// A local time as "dd.MM.yyyy H:mm:ss" (the regional form; seconds and the
// time may be left out) or ISO 8601 ("yyyy-MM-ddTHH:mm[:ss[.zzz]]", a blank
// in place of the T, or only the date).
bool ParseArchiveTime(std::string_view text, const TFormatSettings& fs, TDateTime& out);

// `args` begins with "export" or "search". Exit codes: 0 done (export
// written, search found a line), 1 nothing written or found or the operation
// failed, 2 wrong arguments, 3 cancelled (`cancel` turned true; an export
// then leaves nothing under its name).
int RunArchiveCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                      const std::atomic<bool>* cancel = nullptr);
std::string ArchiveCommandsUsage();

}  // namespace norvista::scenetool
