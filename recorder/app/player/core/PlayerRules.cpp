/*
 * Works out the player's rules over millisecond spans and scene listings. RecordedSpans cuts each
 * scene to the day and hands the pieces to JoinSpans, which sorts and merges them. InSpans and
 * PlayFrom then read that merged, ordered list. ChooseFrame applies the same hold rule to the
 * archive's frames, and scene jumps search a sorted list of starts.
 */
#include "recorder/app/player/core/PlayerRules.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/CameraFiles.h"

namespace norvista::player {

std::vector<std::string> CameraFilesOf(const std::string& programFolder) {
  std::vector<std::string> files = CameraSettingsFiles(programFolder);
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<TTimeSpan> RecordedSpans(const std::vector<archive::TSceneEntry>& scenes, TDateTime dayStart) {
  const std::int64_t dayFrom = DateTimeToMSecs(dayStart);
  const std::int64_t dayTo = dayFrom + 86'400'000;
  std::vector<TTimeSpan> spans;
  for (const auto& scene : scenes) {
    const std::int64_t from = std::max(DateTimeToMSecs(scene.firstTime), dayFrom);
    // For example, a scene whose last frame is at 10:00:05.000 spans to 10:00:06.000.
    const std::int64_t to = std::min(DateTimeToMSecs(scene.lastTime) + kHoldMs, dayTo);
    // Scenes outside the day, or cut to nothing by it, are dropped.
    if (from < to) spans.push_back({from, to});
  }
  // The day's spans are passed as a single camera's list, so overlapping scenes merge.
  return JoinSpans({spans});
}

std::vector<TTimeSpan> JoinSpans(const std::vector<std::vector<TTimeSpan>>& cameras) {
  std::vector<TTimeSpan> all;
  for (const auto& spans : cameras) all.insert(all.end(), spans.begin(), spans.end());
  std::sort(all.begin(), all.end(), [](const TTimeSpan& a, const TTimeSpan& b) { return a.fromMs < b.fromMs; });
  std::vector<TTimeSpan> joined;
  for (const auto& span : all) {
    // With <, touching spans [a,b) and [b,c) merge into [a,c).
    if (!joined.empty() && span.fromMs <= joined.back().toMs) {
      joined.back().toMs = std::max(joined.back().toMs, span.toMs);
    } else {
      joined.push_back(span);
    }
  }
  return joined;
}

bool InSpans(const std::vector<TTimeSpan>& spans, std::int64_t ms) {
  return std::any_of(spans.begin(), spans.end(), [ms](const TTimeSpan& s) { return s.fromMs <= ms && ms < s.toMs; });
}

std::optional<std::int64_t> PlayFrom(const std::vector<TTimeSpan>& spans, std::int64_t ms) {
  for (const auto& span : spans) {
    // This relies on the sorted, disjoint spans that JoinSpans gives.
    if (ms < span.fromMs) return span.fromMs;
    if (ms < span.toMs) return ms;
  }
  return std::nullopt;
}

archive::TFramePos ChooseFrame(archive::TCameraArchive& archive, TDateTime t) {
  const archive::TFramePos pos = archive.FrameAtOrBefore(t);
  if (!pos.Valid()) return {};
  const archive::TSceneReader* reader = archive.Reader(pos.scene);
  if (reader == nullptr || reader->Frames() == 0) return {};
  const std::int64_t last = DateTimeToMSecs(reader->Time(reader->Frames() - 1));
  // The hold counts from the scene's last frame, not from the found one, so a long pause between
  // frames inside a scene still shows the earlier frame. For a last frame at 12:00:00.000, a t of
  // 12:00:00.999 shows it, and 12:00:01.000 is a gap.
  if (DateTimeToMSecs(t) - last >= kHoldMs) return {};
  return pos;
}

std::vector<std::int64_t> SceneStarts(const std::vector<archive::TSceneEntry>& scenes) {
  std::vector<std::int64_t> starts;
  for (const auto& scene : scenes) starts.push_back(DateTimeToMSecs(scene.firstTime));
  std::sort(starts.begin(), starts.end());
  return starts;
}

std::optional<std::int64_t> NextSceneStart(const std::vector<std::int64_t>& starts, std::int64_t ms) {
  // upper_bound skips a start equal to ms, so standing on a start moves to the next one.
  const auto it = std::upper_bound(starts.begin(), starts.end(), ms);
  if (it == starts.end()) return std::nullopt;
  return *it;
}

std::optional<std::int64_t> PreviousSceneStart(const std::vector<std::int64_t>& starts, std::int64_t ms) {
  // The last start at or before ms - grace: within the grace after a start,
  // that start is passed over.
  const auto it = std::upper_bound(starts.begin(), starts.end(), ms - kRestartGraceMs);
  // For starts {10000, 20000}, an ms of 20500 searches 19500 and answers 10000, while an ms of
  // 21000 answers 20000.
  if (it == starts.begin()) return std::nullopt;
  return *std::prev(it);
}

}  // namespace norvista::player
