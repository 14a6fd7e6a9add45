/*
 * Runs the archive subcommands of norvista-scene: export of a time range to a Matroska file or a
 * folder of JPEGs, and search of recorded titles for a text. RunArchiveCommand checks the
 * arguments and turns FROM and TO into a closed range through ParseTimeSpan. It then opens the
 * camera archive from its .cam file, calls the archive export or search, and maps the outcome to
 * text and an exit status. Times are read as ISO first and in the regional format otherwise. How
 * precise the text is decides how far TO reaches.
 */
#include "tools/scene/ArchiveCommands.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <ostream>

#include "common/DateTimeFormat.h"
#include "recorder/archive/Archive.h"
#include "recorder/archive/export/MatroskaExport.h"

namespace norvista::scenetool {

namespace {

using archive::TCameraArchive;
using archive::TCameraSource;
using archive::TExportResult;
using archive::TExportStatus;

// Digits of exactly `count` characters at `at`; false otherwise.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  // from_chars must consume all `count` characters, so with a count of 2 the text "1a" fails.
  if (at + count > text.size()) return false;
  const auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + at + count, out);
  return ec == std::errc() && ptr == text.data() + at + count;
}

// Accepts yyyy-MM-dd, optionally followed by T or a blank and HH:mm, then :ss, then a dot or comma
// with one to three fraction digits; anything more fails. spanMs follows the last field given.
bool ParseIso(std::string_view text, TDateTime& out, std::int64_t& spanMs) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  if (!Digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || !Digits(text, 5, 2, month) || text[7] != '-' ||
      !Digits(text, 8, 2, day))
    return false;
  spanMs = 86'400'000;
  if (text.size() > 10) {
    if ((text[10] != 'T' && text[10] != ' ') || !Digits(text, 11, 2, hour) || text.size() < 16 || text[13] != ':' ||
        !Digits(text, 14, 2, minute))
      return false;
    spanMs = 60'000;
    std::size_t at = 16;
    if (text.size() > at) {
      if (text[at] != ':' || !Digits(text, at + 1, 2, second)) return false;
      spanMs = 1000;
      at += 3;
      if (text.size() > at) {
        if (text[at] != '.' && text[at] != ',') return false;
        const std::size_t digits = text.size() - at - 1;
        if (digits < 1 || digits > 3 || !Digits(text, at + 1, digits, msec)) return false;
        // Scales the fraction to milliseconds: ".5" gives 500 and ".05" gives 50.
        for (std::size_t d = digits; d < 3; ++d) msec *= 10;
        spanMs = 1;
      }
    }
  }
  TDateTime date = 0;
  TDateTime time = 0;
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, msec, time)) return false;
  out = date + time;
  return true;
}

// The time and how long the span it names lasts (a whole day, minute,
// second, or one millisecond), so that TO takes in its whole span.
bool ParseTimeSpan(std::string_view text, const TFormatSettings& fs, TDateTime& out, std::int64_t& spanMs) {
  if (ParseIso(text, out, spanMs)) return true;
  if (!TryStrToDateTime(text, fs, out)) return false;
  // The regional fallback infers precision from the text after the first blank: a dot or comma
  // means milliseconds, two colons mean seconds, and anything else means minutes. No blank means a
  // date alone, so "… 14:05" spans 60000 ms.
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) {
    spanMs = 86'400'000;
  } else {
    const std::string_view time = text.substr(blank + 1);
    const std::size_t colons = static_cast<std::size_t>(std::count(time.begin(), time.end(), ':'));
    spanMs = time.find_first_of(".,") != std::string_view::npos ? 1 : colons >= 2 ? 1000 : 60'000;
  }
  return true;
}

std::string TimeText(TDateTime t) { return FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", t, TFormatSettings::Regional()); }

// On failure writes the reason to `err` and leaves `out` unset.
bool OpenArchive(const std::string& camFile, std::unique_ptr<TCameraArchive>& out, std::ostream& err) {
  TCameraSource source;
  std::string error;
  if (!archive::ReadCameraSource(camFile, source, error)) {
    err << "norvista-scene: " << error << "\n";
    return false;
  }
  out = std::make_unique<TCameraArchive>(source);
  return true;
}

}  // namespace

bool ParseArchiveTime(std::string_view text, const TFormatSettings& fs, TDateTime& out) {
  std::int64_t span = 0;
  return ParseTimeSpan(text, fs, out, span);
}

std::string ArchiveCommandsUsage() {
  return "  norvista-scene export CAMERA.cam FROM TO OUT.mkv\n"
         "                                            the camera's frames from FROM to TO as a Matroska file:\n"
         "                                            the JPEG frames as recorded, their recorded times, the\n"
         "                                            recorded titles as subtitles; OUT ending in / gives a\n"
         "                                            new folder of JPEG files named by time\n"
         "  norvista-scene search CAMERA.cam TEXT [FROM TO]\n"
         "                                            where a recorded titles line holding TEXT first shows\n"
         "  times: dd.MM.yyyy H:mm:ss or yyyy-MM-ddTHH:mm:ss (local time; the date alone, or without\n"
         "         seconds, names the whole day or minute: TO takes all of it in)\n";
}

int RunArchiveCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                      const std::atomic<bool>* cancel) {
  const TFormatSettings fs = TFormatSettings::Regional();
  const auto usage = [&](const std::string& why) {
    err << "norvista-scene: " << why << "\n" << ArchiveCommandsUsage();
    return 2;
  };
  // Only TO's span is used: TO moves to the last millisecond of what it names. Example: TO
  // "…T10:15" has a span of 60000 and becomes 10:15:59.999, while FROM keeps its start.
  const auto range = [&](const std::string& fromText, const std::string& toText, TDateTime& from, TDateTime& to) {
    std::int64_t span = 0;
    if (!ParseTimeSpan(fromText, fs, from, span) || !ParseTimeSpan(toText, fs, to, span)) return false;
    to = IncMilliSecond(to, span - 1);
    return from <= to;
  };
  // Ignores the counts; returns false once `cancel` is set, and always true when no flag is given.
  const archive::TProgress progress = [cancel](std::int64_t, std::int64_t) {
    return cancel == nullptr || !cancel->load();
  };

  // args[0] is read unchecked, so callers pass at least the command word.
  const std::string& command = args[0];
  // A lone -h or --help after any command word prints the usage with status 0.
  if (args.size() == 2 && (args[1] == "-h" || args[1] == "--help")) {
    out << ArchiveCommandsUsage();
    return 0;
  }
  if (command == "export") {
    if (args.size() != 5) return usage("export needs CAMERA.cam FROM TO OUT");
    TDateTime from = 0;
    TDateTime to = 0;
    if (!range(args[2], args[3], from, to)) return usage("FROM and TO are times, FROM not after TO");
    std::unique_ptr<TCameraArchive> camera;
    if (!OpenArchive(args[1], camera, err)) return 1;
    const std::string& target = args[4];
    // A trailing slash picks the JPEG folder export, and the slash is stripped from the folder
    // name.
    const bool folder = target.ends_with("/");
    const TExportResult result =
        folder ? archive::ExportJpegFolder(*camera, from, to, target.substr(0, target.size() - 1), progress)
               : archive::ExportMatroska(*camera, from, to, target, progress);
    // Exit status is 0 when written, 1 for no frames, a failure or an unreadable archive, 2 for
    // bad arguments and 3 when cancelled.
    switch (result.status) {
      case TExportStatus::Done:
        out << target << ": " << result.frames << " frames";
        if (!folder) out << ", " << result.cues << " subtitle cues";
        out << "\n";
        return 0;
      case TExportStatus::NoFrames:
        err << "norvista-scene: " << camera->Source().camName << " recorded no frame from " << TimeText(from) << " to "
            << TimeText(to) << " (" << camera->Source().CameraFolder() << ")\n";
        return 1;
      case TExportStatus::Cancelled:
        err << "norvista-scene: export cancelled, nothing written\n";
        return 3;
      case TExportStatus::Failed:
        err << "norvista-scene: " << result.error << "\n";
        return 1;
    }
    // Reached only for a status outside the four cases.
    return 1;
  }
  if (command == "search") {
    if (args.size() != 3 && args.size() != 5) return usage("search needs CAMERA.cam TEXT [FROM TO]");
    if (args[2].empty()) return usage("the text to search for is empty");
    TDateTime from = 0;
    // Without FROM and TO, the search covers everything from 0 up to this fixed upper value.
    TDateTime to = 2958465;
    if (args.size() == 5 && !range(args[3], args[4], from, to))
      return usage("FROM and TO are times, FROM not after TO");
    std::unique_ptr<TCameraArchive> camera;
    if (!OpenArchive(args[1], camera, err)) return 1;
    std::vector<archive::TSearchHit> hits;
    const bool whole = archive::SearchCaptions(*camera, args[2], from, to, hits, progress);
    // Hits found before a cancel are still printed and the status is then 3; otherwise 1 means no
    // hit was found.
    for (const auto& hit : hits) out << TimeText(hit.time) << "\t" << hit.line << "\n";
    if (!whole) {
      err << "norvista-scene: search cancelled\n";
      return 3;
    }
    return hits.empty() ? 1 : 0;
  }
  return usage("unknown command: " + command);
}

}  // namespace norvista::scenetool
