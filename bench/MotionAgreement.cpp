// Agreement of the motion detector's decisions between the whole picture and
// the shrunk decode a camera with the fast analysis uses when it only
// analyses (live video off):
// every frame of each clip is decoded whole and analysed by one detector, and
// decoded shrunk (by what the detector's grid allows) and analysed by a
// second one with the frame's size given. Both have the settings a camera
// file's defaults give (32 x 24 segments, sensitivity 4, threshold 1.5), or
// the grid given.
//
// A clip is a file of JPEG frames one after the other (what `ffmpeg -f mjpeg`
// writes); "fake:WxH" stands for the fake camera's own loop, 10 times over.
// One line per clip: frames, frames that agree, motion frames of each, motion
// events (runs of motion frames) of the whole-picture analysis and how many
// of them the shrunk analysis missed entirely, and events only it saw.
//
// Usage: motion_agreement [--scale D] [--grid CxR] CLIP...   (D: force a shrink of 1, 2, 4 or 8)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "recorder/image/CamImage.h"
#include "recorder/motion/MotionDetector.h"
#include "tools/fakecam/FakeFrames.h"

namespace {

using namespace norvista;

// Splits a file of JPEG frames at each end marker followed by a start marker.
std::vector<std::string> SplitFrames(const std::string& bytes) {
  std::vector<std::string> frames;
  std::size_t start = bytes.find("\xFF\xD8");
  while (start != std::string::npos) {
    std::size_t end = bytes.find("\xFF\xD9\xFF\xD8", start + 2);
    const std::size_t stop = end == std::string::npos ? bytes.size() : end + 2;
    frames.push_back(bytes.substr(start, stop - start));
    start = end == std::string::npos ? std::string::npos : end + 2;
  }
  return frames;
}

bool LoadClip(const std::string& name, std::vector<std::string>& frames) {
  int width = 0, height = 0;
  if (std::sscanf(name.c_str(), "fake:%dx%d", &width, &height) == 2) {
    std::vector<std::string> loop;
    if (!MakeFakeFrames(width, height, 25, 80, loop).ok()) return false;
    for (int i = 0; i < 10; ++i) frames.insert(frames.end(), loop.begin(), loop.end());
    return true;
  }
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  frames = SplitFrames(bytes);
  return !frames.empty();
}

int g_columns = 32;
int g_rows = 24;

void Configure(TMotionDetector& detector) {
  detector.SetColumns(g_columns);
  detector.SetRows(g_rows);
  detector.SetGlobalSensitivity(4);
}

// Runs of true values as [first, last] frame numbers.
std::vector<std::pair<int, int>> Events(const std::vector<bool>& motion) {
  std::vector<std::pair<int, int>> runs;
  for (int i = 0; i < static_cast<int>(motion.size()); ++i) {
    if (!motion[i]) continue;
    if (!runs.empty() && runs.back().second == i - 1)
      runs.back().second = i;
    else
      runs.push_back({i, i});
  }
  return runs;
}

int Missed(const std::vector<std::pair<int, int>>& events, const std::vector<bool>& other) {
  int missed = 0;
  for (const auto& [first, last] : events)
    if (std::none_of(other.begin() + first, other.begin() + last + 1, [](bool m) { return m; })) ++missed;
  return missed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: motion_agreement [--scale D] [--grid CxR] CLIP...\n");
    return 2;
  }
  int forced = 0;
  int first = 1;
  while (first + 2 < argc) {
    const std::string option = argv[first];
    if (option == "--scale") {
      forced = std::atoi(argv[first + 1]);
    } else if (option == "--grid") {
      if (std::sscanf(argv[first + 1], "%dx%d", &g_columns, &g_rows) != 2) return 2;
    } else {
      break;
    }
    first += 2;
  }
  TSystemClock clock;
  long long allFrames = 0, allAgree = 0, allEvents = 0, allMissed = 0;
  for (int i = first; i < argc; ++i) {
    std::vector<std::string> frames;
    if (!LoadClip(argv[i], frames)) {
      std::fprintf(stderr, "motion_agreement: cannot read %s\n", argv[i]);
      return 1;
    }
    TMotionDetector whole(clock), shrunk(clock);
    Configure(whole);
    Configure(shrunk);
    TCamImage wholeImage, shrunkImage;
    std::vector<bool> wholeMotion, shrunkMotion;
    int scale = 1, width = 0, height = 0;
    for (const std::string& frame : frames) {
      const auto* data = reinterpret_cast<const std::uint8_t*>(frame.data());
      if (!wholeImage.Decode(data, frame.size())) continue;
      width = wholeImage.Width();
      height = wholeImage.Height();
      scale = forced > 0 ? forced : shrunk.ReducedScale(width, height);
      shrunkImage.DecodeShrunk(data, frame.size(), scale);
      wholeMotion.push_back(whole.Analyze(&wholeImage));
      shrunkMotion.push_back(shrunk.Analyze(&shrunkImage, width, height));
    }
    const int n = static_cast<int>(wholeMotion.size());
    int agree = 0, wholeCount = 0, shrunkCount = 0;
    for (int k = 0; k < n; ++k) {
      agree += wholeMotion[k] == shrunkMotion[k];
      wholeCount += wholeMotion[k];
      shrunkCount += shrunkMotion[k];
    }
    const auto wholeEvents = Events(wholeMotion);
    const auto shrunkEvents = Events(shrunkMotion);
    const int missed = Missed(wholeEvents, shrunkMotion);
    const int extra = Missed(shrunkEvents, wholeMotion);
    std::printf(
        "clip=%s size=%dx%d scale=1/%d frames=%d agree=%d agreement=%.2f%% motion_whole=%d motion_shrunk=%d "
        "events_whole=%zu events_missed=%d events_only_shrunk=%d\n",
        argv[i], width, height, scale, n, agree, n > 0 ? 100.0 * agree / n : 0.0, wholeCount, shrunkCount,
        wholeEvents.size(), missed, extra);
    allFrames += n;
    allAgree += agree;
    allEvents += static_cast<long long>(wholeEvents.size());
    allMissed += missed;
  }
  std::printf("all frames=%lld agreement=%.2f%% events_whole=%lld events_missed=%lld\n", allFrames,
              allFrames > 0 ? 100.0 * allAgree / allFrames : 0.0, allEvents, allMissed);
  return 0;
}
