// The fake cameras of the side-by-side measurement (scripts/bench-peers.py):
// N cameras on 127.0.0.1, each serving a multipart stream at one size and
// rate, so the recorder and its peers are fed the same pictures at the same
// pace. The pictures are the fake camera's own (moving square, 25 frames in
// the loop), or with --frames the JPEG files of a folder (*.jpg, in name
// order, looped; their size is theirs, WIDTHxHEIGHT is then not used). The
// fake camera's own frames compress far better than a real camera's, so a
// folder of noisy frames is what gives a realistic decoding cost. The measured
// program runs in another process; the frames sent are counted here.
//
// Prints "ports P1 P2 ..." once the cameras listen, then "sent TOTAL" on
// every SIGUSR1 and once more at the end. Ends on SIGINT or SIGTERM, and by
// itself after the given number of seconds.
//
// Usage: peer_cameras [--frames DIR] WIDTHxHEIGHT FPS COUNT SECONDS
//   (COUNT 1..256, SECONDS 1..3600, DIR holding 1..1000 *.jpg files)
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/FrameFolder.h"
#include "tools/fakecam/FakeCamera.h"

namespace {

using namespace norvista;

long long TotalSent(const std::vector<std::unique_ptr<TFakeCamera>>& cameras) {
  long long total = 0;
  for (const auto& camera : cameras) total += camera->FramesSent();
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> frames;
  if (argc > 2 && std::string(argv[1]) == "--frames") {
    if (!LoadFrameFolder(argv[2], frames)) {
      std::fprintf(stderr, "peer_cameras: no readable *.jpg frames (at most 1000) in %s\n", argv[2]);
      return 1;
    }
    argc -= 2;
    argv += 2;
  }
  int width = 0, height = 0;
  if (argc != 5 || std::sscanf(argv[1], "%dx%d", &width, &height) != 2) {
    std::fprintf(stderr, "usage: peer_cameras [--frames DIR] WIDTHxHEIGHT FPS COUNT SECONDS\n");
    return 2;
  }
  const double fps = std::atof(argv[2]);
  const int count = std::atoi(argv[3]);
  const int seconds = std::atoi(argv[4]);
  if (!(fps > 0) || count < 1 || count > 256 || seconds < 1 || seconds > 3600) {
    std::fprintf(stderr, "peer_cameras: fps > 0, 1..256 cameras, 1..3600 seconds\n");
    return 2;
  }

  // Taken by sigtimedwait below; the cameras' threads inherit the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::vector<std::unique_ptr<TFakeCamera>> cameras;
  for (int i = 0; i < count; ++i) {
    TFakeCameraConfig config;
    config.mode = TFakeStreamMode::Multipart;
    config.width = width;
    config.height = height;
    config.fps = fps;
    config.frames = frames;
    auto camera = std::make_unique<TFakeCamera>(config);
    if (const TStatus status = camera->Start(); !status.ok()) {
      std::fprintf(stderr, "peer_cameras: camera %d: %s\n", i, status.Message().c_str());
      for (auto& started : cameras) started->Stop();
      return 1;
    }
    cameras.push_back(std::move(camera));
  }
  std::printf("ports");
  for (const auto& camera : cameras) std::printf(" %u", static_cast<unsigned>(camera->Port()));
  std::printf("\n");
  std::fflush(stdout);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const timespec tick{0, 100'000'000};
    const int got = sigtimedwait(&signals, nullptr, &tick);
    if (got == SIGUSR1) {
      std::printf("sent %lld\n", TotalSent(cameras));
      std::fflush(stdout);
      continue;
    }
    if (got > 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
  }
  for (auto& camera : cameras) camera->Stop();
  std::printf("sent %lld\n", TotalSent(cameras));
  std::fflush(stdout);
  return 0;
}
