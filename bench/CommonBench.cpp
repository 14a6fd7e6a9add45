// What the shared utilities cost where they sit on busy paths: the caption's
// date-time text (every shown frame), the code-page conversion (every log line
// and metadata text), and one value read from a camera-sized settings file
// (every setting at load time).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/Codepage.h"
#include "common/DateTimeFormat.h"
#include "common/IniFileEx.h"

namespace norvista {
namespace {

void BM_FormatCaptionDateTime(benchmark::State& state) {
  const TFormatSettings fs = TFormatSettings::Regional();
  TDateTime value = 45'000.123456;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatDateTime("c", value, fs));
    value += 1.0 / 86400;
  }
}
BENCHMARK(BM_FormatCaptionDateTime);

void BM_Utf8ToCp1251(benchmark::State& state) {
  std::string text;
  while (text.size() < 1024) text += "Камера 1 Въезд: движение ";
  for (auto _ : state) benchmark::DoNotOptimize(Utf8ToCp1251(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Utf8ToCp1251);

// Reference for the one above: a plain copy of the same bytes.
void BM_CopyReference(benchmark::State& state) {
  std::string text;
  while (text.size() < 1024) text += "Камера 1 Въезд: движение ";
  for (auto _ : state) benchmark::DoNotOptimize(std::string(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_CopyReference);

void BM_LockedIniReadOneValue(benchmark::State& state) {
  const std::string folder = std::filesystem::temp_directory_path() / ("norvista-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/cam.cam";
  TIniFileExOptions options;
  options.lockFolder = folder + "/locks";
  {
    TIniFileEx ini(path, options);
    for (int i = 0; i < 120; ++i) {
      if (!ini.WriteString("Section" + std::to_string(i / 20), "Key" + std::to_string(i), "value").ok()) {
        state.SkipWithError("the settings file could not be written");
        std::filesystem::remove_all(folder);
        return;
      }
    }
  }
  TIniFileEx ini(path, options);
  for (auto _ : state) benchmark::DoNotOptimize(ini.ReadString("Section5", "Key119", ""));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LockedIniReadOneValue);

}  // namespace
}  // namespace norvista
