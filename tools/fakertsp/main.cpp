// norvista-fakertsp: the fake RTSP camera as a program for the demo, the
// benchmarks and command tests. It listens on 127.0.0.1 only, prints every
// request it receives and runs until SIGINT or SIGTERM (or --duration).
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "tools/fakertsp/FakeRtspCamera.h"
#include "tools/fakertsp/FakeRtspOptions.h"

namespace {

// Prints a request head line by line, without the CR of each line break.
void PrintRequest(int number, const std::string& head) {
  // Empty lines, such as the blank line ending the head, are not printed. A head of "OPTIONS *
  // RTSP/1.0\r\nCSeq: 1\r\n\r\n" prints two indented lines.
  std::printf("request %d:\n", number);
  std::size_t start = 0;
  while (start < head.size()) {
    std::size_t end = head.find('\n', start);
    if (end == std::string::npos) end = head.size();
    std::size_t stop = end;
    if (stop > start && head[stop - 1] == '\r') --stop;
    if (stop > start) std::printf("  %.*s\n", static_cast<int>(stop - start), head.data() + start);
    start = end + 1;
  }
  std::fflush(stdout);
}

// A clip made for this run, removed with its folder when the run ends.
struct TMadeClip {
  std::string folder;
  std::string path;
  // Unlinks the clip before the folder because rmdir only removes an empty folder. `made` is
  // declared before the camera, so this runs after the camera is destroyed, and it also runs on
  // every early return.
  ~TMadeClip() {
    if (!path.empty()) ::unlink(path.c_str());
    if (!folder.empty()) ::rmdir(folder.c_str());
  }
};

}  // namespace

int main(int argc, char** argv) {
  norvista::TFakeRtspOptions options;
  std::string error;
  if (!norvista::ParseFakeRtspOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::fprintf(stderr, "norvista-fakertsp: %s\n%s", error.c_str(), norvista::FakeRtspUsage().c_str());
    // Exit status is 2 for bad options, 1 for the failures below and 0 otherwise.
    return 2;
  }
  if (options.help) {
    std::fputs(norvista::FakeRtspUsage().c_str(), stdout);
    return 0;
  }

  TMadeClip made;
  if (options.config.streams.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/norvista-fakertsp-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::fprintf(stderr, "norvista-fakertsp: cannot make a temporary folder: %s\n", std::strerror(errno));
      return 1;
    }
    made.folder = pattern;
    const bool h265 = options.codec == norvista::TCodec::H265;
    made.path = made.folder + (h265 ? "/clip.h265" : "/clip.h264");
    norvista::TClipRecipe recipe;
    recipe.codec = options.codec;
    recipe.width = options.width;
    recipe.height = options.height;
    // Rounds the configured rate to whole frames per second and falls back to 25 when that gives 0
    // or less. The clip lasts four seconds with a keyframe every two: 29.97 gives 30 fps, 120
    // frames and an interval of 60.
    recipe.fps = static_cast<int>(options.config.fps + 0.5) > 0 ? static_cast<int>(options.config.fps + 0.5) : 25;
    recipe.frames = recipe.fps * 4;
    recipe.keyframeInterval = recipe.fps * 2;
    if (norvista::TStatus status = norvista::MakeClipWithFfmpeg(recipe, made.path); !status) {
      std::fprintf(stderr, "norvista-fakertsp: %s\n", status.Message().c_str());
      return 1;
    }
    norvista::TFakeRtspStream stream;
    stream.codec = options.codec;
    stream.clipPath = made.path;
    options.config.streams.push_back(stream);
  }

  // The signals are taken by sigtimedwait below; every thread the camera
  // starts inherits the blocked mask, so none of them is interrupted.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // This must happen before camera.Start(), or the camera's threads would not inherit the blocked
  // mask.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::mutex printMutex;
  int requests = 0;
  // The mutex serialises the request counter and stdout between this callback and main's own
  // printing.
  options.config.onRequest = [&](const std::string& head) {
    std::lock_guard lock(printMutex);
    PrintRequest(++requests, head);
  };

  norvista::TFakeRtspCamera camera(options.config);
  if (norvista::TStatus started = camera.Start(); !started) {
    std::fprintf(stderr, "norvista-fakertsp: %s\n", started.Message().c_str());
    return 1;
  }
  {
    std::lock_guard lock(printMutex);
    std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(camera.Port()));
    // Clips() is read by the same index as config.streams, pairing each loaded clip with the
    // stream it came from.
    for (std::size_t i = 0; i < camera.Clips().size(); ++i) {
      const auto& stream = options.config.streams[i];
      std::printf("stream %s: %s, %zu frames, fault %s\n", stream.path.empty() ? "(any path)" : stream.path.c_str(),
                  std::string(norvista::CodecName(camera.Clips()[i].codec)).c_str(), camera.Clips()[i].units.size(),
                  std::string(norvista::FakeRtspFaultName(options.config.fault)).c_str());
    }
    std::fflush(stdout);
  }

  const bool bounded = options.durationSeconds > 0;
  const auto started = std::chrono::steady_clock::now();
  const std::chrono::duration<double> limit(options.durationSeconds);
  // With no duration, only a signal or an error ends the loop. Each wait lasts at most 200 ms, so
  // the duration is checked that often. A positive result is SIGINT or SIGTERM, and any error
  // other than EAGAIN (the timeout) or EINTR also ends the run.
  while (!bounded || std::chrono::steady_clock::now() - started < limit) {
    const timespec tick{0, 200'000'000};
    const int got = sigtimedwait(&signals, nullptr, &tick);
    if (got > 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
  }

  camera.Stop();
  std::lock_guard lock(printMutex);
  std::printf("stopped: %d connections, %lld frames sent\n", camera.ConnectionsAccepted(),
              static_cast<long long>(camera.FramesSent()));
  std::fflush(stdout);
  return 0;
}
