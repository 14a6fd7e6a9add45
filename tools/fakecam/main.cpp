// norvista-fakecam: the fake camera as a program for the demo, the benchmarks
// and command tests. It listens on 127.0.0.1 only, prints every request it
// receives and runs until SIGINT or SIGTERM (or --duration).
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "tools/fakecam/FakeCamera.h"
#include "tools/fakecam/FakeCameraOptions.h"

namespace {

// Prints a request head line by line, without the CR of each line break.
void PrintRequest(int number, const std::string& head) {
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

}  // namespace

int main(int argc, char** argv) {
  norvista::TFakeCameraOptions options;
  std::string error;
  if (!norvista::ParseFakeCameraOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::fprintf(stderr, "norvista-fakecam: %s\n%s", error.c_str(), norvista::FakeCameraUsage().c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(norvista::FakeCameraUsage().c_str(), stdout);
    return 0;
  }

  // The signals are taken by sigtimedwait below; every thread the camera
  // starts inherits the blocked mask, so none of them is interrupted.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::mutex printMutex;
  int requests = 0;
  options.config.onRequest = [&](const std::string& head) {
    std::lock_guard lock(printMutex);
    PrintRequest(++requests, head);
  };

  norvista::TFakeCamera camera(options.config);
  if (norvista::TStatus started = camera.Start(); !started) {
    std::fprintf(stderr, "norvista-fakecam: %s\n", started.Message().c_str());
    return 1;
  }
  {
    std::lock_guard lock(printMutex);
    std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(camera.Port()));
    std::fflush(stdout);
  }

  const bool bounded = options.durationSeconds > 0;
  const auto started = std::chrono::steady_clock::now();
  const std::chrono::duration<double> limit(options.durationSeconds);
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
