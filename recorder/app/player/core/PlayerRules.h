// The player's rules that need no window: which cameras there are, the
// recorded spans of a day drawn on the timeline, the frame a camera shows at
// the clock's time (or none in a gap between recordings), the scene to jump
// to, and where playing goes on after a gap.
//
// A camera holds its last frame for kHoldMs after it (a camera sending a
// frame a second still looks recorded between its frames); a scene ends
// kHoldMs after its last frame, and the spans of the timeline follow the
// same rule, so the strip and the pictures always agree.
//
// Free functions, any thread; those taking a TCameraArchive use it on the
// caller's thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "recorder/archive/Archive.h"

namespace norvista::player {

inline constexpr std::int64_t kHoldMs = 1000;
// Jumping to the previous scene within this time after a scene's start goes
// to the scene before it, rather than back to the same start.
inline constexpr std::int64_t kRestartGraceMs = 1000;
inline constexpr int kMaxCameras = 4;

// The camera settings files of a program folder (cfg/IPCams/*.cam), by name;
// hidden files (names starting with a dot) are left out.
std::vector<std::string> CameraFilesOf(const std::string& programFolder);

// Milliseconds since 1899-12-30, [fromMs, toMs).
struct TTimeSpan {
  std::int64_t fromMs = 0;
  std::int64_t toMs = 0;
  friend bool operator==(const TTimeSpan&, const TTimeSpan&) = default;
};

// The recorded spans of one day (from `dayStart`, 24 hours): each scene from
// its first frame to kHoldMs after its last, cut to the day, overlapping ones
// joined, in order.
std::vector<TTimeSpan> RecordedSpans(const std::vector<archive::TSceneEntry>& scenes, TDateTime dayStart);
// The spans of several cameras joined into one list, in order.
std::vector<TTimeSpan> JoinSpans(const std::vector<std::vector<TTimeSpan>>& cameras);
bool InSpans(const std::vector<TTimeSpan>& spans, std::int64_t ms);
// Where playing goes on from `ms`: `ms` itself inside a span, else the start
// of the next span; none after the last.
std::optional<std::int64_t> PlayFrom(const std::vector<TTimeSpan>& spans, std::int64_t ms);

// The frame a camera shows at `t`: its last frame at or before `t`, unless
// `t` lies kHoldMs or more after the last frame of that frame's scene (a
// gap: invalid), as the spans have it.
archive::TFramePos ChooseFrame(archive::TCameraArchive& archive, TDateTime t);

// Scene starts in milliseconds of all shown cameras.
std::vector<std::int64_t> SceneStarts(const std::vector<archive::TSceneEntry>& scenes);
// The first scene start after `ms`; none when there is none.
std::optional<std::int64_t> NextSceneStart(const std::vector<std::int64_t>& starts, std::int64_t ms);
// The start of the scene being shown, or of the one before it when `ms` lies
// within kRestartGraceMs of that start; none when there is none.
std::optional<std::int64_t> PreviousSceneStart(const std::vector<std::int64_t>& starts, std::int64_t ms);

}  // namespace norvista::player
