// End-to-end run of the headless recorder: N fake cameras on 127.0.0.1
// (multipart, 640x480, 25 fps), one settings file each with motion detection,
// recording and autostart on, and the runner in this process for a bounded
// time while the Qt event loop is pumped. One line per N: processor time of
// the whole process (user + system; it includes the fake cameras' sending,
// which cannot be told apart), frames delivered versus sent, processor time
// per frame and per camera-second, and peak memory.
//
// Usage: e2e_bench [seconds] [N...]   (default: 5 seconds, N = 1 8 32)
// Arguments starting with "--benchmark" are ignored; when any is given the
// run is shortened to 3 seconds per N, so `make bench` stays short.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/CameraFiles.h"
#include "common/Clock.h"
#include "recorder/app/HeadlessRunner.h"
#include "recorder/camera/IPCam2.h"
#include "tools/fakecam/FakeCamera.h"

namespace {

namespace fs = std::filesystem;
using namespace norvista;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A fresh empty folder under $TMPDIR (or /tmp); empty string on failure.
std::string MakeTempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/norvista-e2e-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) return {};
  return std::string(buffer.data());
}

void WriteCam(const std::string& home, const TClock& clock, const std::string& name, std::uint16_t port) {
  TIPCam2 cam(home, clock);
  cam.SetCamName(name);
  cam.SetHost("127.0.0.1");
  cam.SetPort(port);
  cam.SetPath("/");
  cam.SetBasicAuthorization(false);
  cam.SetAutostart(true);
  cam.SetLogging(true);
  cam.SetEnableRecording(true);
  cam.SetMotionDetection(true);
  cam.SetUsePreAlarmRecordingTime(true);
  cam.SetPreAlarmRecordingTime(2000);
  cam.SetUsePostAlarmRecordingTime(true);
  cam.SetPostAlarmRecordingTime(2000);
  // A camera without its file is missing from the run, which then fails.
  const TStatus saved = cam.SaveToFile(home + "/" + kCameraFolder + "/" + name + kCameraFileExt);
  if (!saved.ok()) std::fprintf(stderr, "e2e_bench: %s\n", saved.Message().c_str());
}

// Runs one N; false when the setup failed.
bool RunOnce(int cameras, int seconds) {
  const std::string home = MakeTempFolder();
  if (home.empty()) {
    std::fprintf(stderr, "e2e_bench: cannot make a temporary folder\n");
    return false;
  }
  std::error_code ec;
  fs::create_directories(home + "/" + kCameraFolder, ec);

  bool ok = true;
  TSystemClock clock;
  std::vector<std::unique_ptr<TFakeCamera>> fakes;
  for (int i = 0; i < cameras && ok; ++i) {
    TFakeCameraConfig config;
    config.mode = TFakeStreamMode::Multipart;
    config.width = 640;
    config.height = 480;
    config.fps = 25;
    auto fake = std::make_unique<TFakeCamera>(config);
    if (const TStatus status = fake->Start(); !status.ok()) {
      std::fprintf(stderr, "e2e_bench: fake camera %d did not start\n", i);
      ok = false;
      break;
    }
    WriteCam(home, clock, "Cam" + std::to_string(i + 1), fake->Port());
    fakes.push_back(std::move(fake));
  }

  if (ok) {
    std::ostringstream out;  // the runner's lines are not wanted here
    std::int64_t delivered = 0;
    std::int64_t recorded = 0;
    std::int64_t sent = 0;
    const double cpuBefore = CpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    {
      THeadlessRunner runner(home, clock, out);
      const int loaded = runner.Start(0);
      if (loaded != cameras) {
        std::fprintf(stderr, "e2e_bench: %d of %d cameras loaded\n", loaded, cameras);
        ok = false;
      }
      // Bounded by the deadline.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
      while (ok && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      for (int i = 0; i < runner.CameraCount(); ++i) {
        delivered += runner.Camera(i).FramesCount();
        recorded += runner.Camera(i).RecordFramesCount();
      }
      // Sampled together with the delivered count, before the shutdown.
      for (const auto& fake : fakes) sent += fake->FramesSent();
      runner.Shutdown();
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const double cpu = CpuSeconds() - cpuBefore;
    if (ok) {
      const double cameraSeconds = static_cast<double>(cameras) * wall;
      std::printf(
          "e2e N=%d seconds=%.2f cpu_s=%.3f (incl. fake cameras) delivered=%lld sent=%lld delivered/sent=%.3f "
          "recorded=%lld cpu_ms/frame=%.3f cpu_ms/camera_s=%.2f peak_rss_mb=%.1f\n",
          cameras, wall, cpu, static_cast<long long>(delivered), static_cast<long long>(sent),
          sent > 0 ? static_cast<double>(delivered) / static_cast<double>(sent) : 0.0, static_cast<long long>(recorded),
          delivered > 0 ? cpu * 1000.0 / static_cast<double>(delivered) : 0.0,
          cameraSeconds > 0 ? cpu * 1000.0 / cameraSeconds : 0.0, static_cast<double>(PeakRssKb()) / 1024.0);
      std::fflush(stdout);
    }
  }

  for (auto& fake : fakes) fake->Stop();
  fakes.clear();
  fs::remove_all(home, ec);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 5;
  bool secondsGiven = false;
  bool benchmarkFlags = false;
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--benchmark", 0) == 0) {
      benchmarkFlags = true;
      continue;
    }
    char* end = nullptr;
    const long value = std::strtol(arg.c_str(), &end, 10);
    if (end == arg.c_str() || *end != '\0' || value <= 0 || value > 1000) {
      std::fprintf(stderr, "usage: e2e_bench [seconds] [N...]\n");
      return 2;
    }
    if (!secondsGiven) {
      seconds = static_cast<int>(value);
      secondsGiven = true;
    } else {
      counts.push_back(static_cast<int>(value));
    }
  }
  if (!secondsGiven && benchmarkFlags) seconds = 3;
  if (counts.empty()) counts = {1, 8, 32};

  static int qtArgc = 1;
  static char qtName[] = "e2e_bench";
  static char* qtArgv[] = {qtName, nullptr};
  // Never destroyed: its destruction among the static objects at exit would
  // race Qt's own.
  new QCoreApplication(qtArgc, qtArgv);

  for (const int n : counts)
    if (!RunOnce(n, seconds)) return 1;
  return 0;
}
