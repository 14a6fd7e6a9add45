// The headless recorder as the measured program of the side-by-side
// measurement (scripts/bench-peers.py): one camera per given port on
// 127.0.0.1, each with motion detection and recording on (or off, by flag),
// exact motion analysis (or the camera's fast analysis, by flag), autostart
// on and live video off, run by the headless runner on a real Qt event loop.
// The measuring script reads this process's processor time from /proc; this
// program reports what only it can see.
//
// Prints "started cameras=N home=DIR" (DIR the temporary program folder,
// where the scenes go) once the cameras are loaded and connecting; a
// signal sent before that line may find the program not yet taking it. Then
// on every SIGUSR1 it prints one line "stats frames=F dropped=D recorded=R
// lag_p99_ms=P99 lag_max_ms=L lag_samples=S pending_max=P": frames delivered
// to the cameras, dropped by their frame pause, written to scenes, and since
// the previous line the 99th percentile and the longest lateness of a 10 ms
// timer on the user-interface thread (over S ticks) and the most
// notifications waiting there for one camera. On SIGINT or SIGTERM (or after
// the given seconds) it prints the last such line, shuts the cameras down and
// prints "shutdown_ms=T": from the tick that took the stop request to the
// runner's end (every reader joined, every camera and scene closed).
//
// With --rtsp the arguments after SECONDS are rtsp://HOST:PORT/PATH addresses
// instead of ports: one RTSP camera (over TCP) per address. --pre-alarm MS
// sets the pre-alarm time (default 2000), --threshold PERCENT the lowest
// motion intensity that counts (a high one keeps a busy picture from ever
// starting a scene, so the pre-alarm buffer stays full).
//
// Usage: peer_recorder [--no-motion] [--no-record] [--fast-motion] [--pre-alarm MS] [--threshold PERCENT]
//                      [--rtsp] SECONDS PORT|URL...   (SECONDS 1..3600)
#include <signal.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/Percentile.h"
#include "common/CameraFiles.h"
#include "common/Clock.h"
#include "common/IniDocument.h"
#include "recorder/app/HeadlessRunner.h"
#include "recorder/camera/IPCam2.h"

namespace {

namespace fs = std::filesystem;
using namespace norvista;
using TSteady = std::chrono::steady_clock;

std::string MakeTempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/norvista-peer-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) return {};
  return std::string(buffer.data());
}

// Where a camera is: an HTTP camera on 127.0.0.1 at `port`, or an RTSP one.
struct TCamAddress {
  bool rtsp = false;
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
  std::string path = "/";
};

// rtsp://HOST:PORT/PATH (the path may hold a query); false when it is not one.
bool ParseRtspUrl(const std::string& url, TCamAddress& out) {
  const std::string scheme = "rtsp://";
  if (url.rfind(scheme, 0) != 0) return false;
  const std::size_t slash = url.find('/', scheme.size());
  const std::string authority =
      url.substr(scheme.size(), slash == std::string::npos ? std::string::npos : slash - scheme.size());
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  const int port = std::atoi(authority.c_str() + colon + 1);
  if (port <= 0 || port > 65535) return false;
  out.rtsp = true;
  out.host = authority.substr(0, colon);
  out.port = static_cast<std::uint16_t>(port);
  out.path = slash == std::string::npos ? "/" : url.substr(slash);
  return true;
}

struct TCamOptions {
  bool motion = true;
  bool record = true;
  bool fastMotion = false;
  int preAlarmMs = 2000;
  double threshold = 0;  // 0: the detector's own
};

void WriteCam(const std::string& home, const TClock& clock, const std::string& name, const TCamAddress& address,
              const TCamOptions& options) {
  const bool motion = options.motion;
  const bool record = options.record;
  const bool fastMotion = options.fastMotion;
  TIPCam2 cam(home, clock);
  cam.SetCamName(name);
  cam.SetHost(address.host);
  cam.SetPort(address.port);
  cam.SetPath(address.path);
  cam.SetBasicAuthorization(false);
  cam.SetAutostart(true);
  cam.SetLogging(true);
  cam.SetEnableRecording(record);
  cam.SetMotionDetection(motion);
  cam.SetFastMotionAnalysis(fastMotion);
  // The grid a camera file without one gets (the templates give none).
  cam.MotionDetector().SetColumns(32);
  cam.MotionDetector().SetRows(24);
  if (options.threshold > 0) cam.MotionDetector().SetThreshold(options.threshold);
  cam.SetUsePreAlarmRecordingTime(true);
  cam.SetPreAlarmRecordingTime(options.preAlarmMs);
  cam.SetUsePostAlarmRecordingTime(true);
  cam.SetPostAlarmRecordingTime(2000);
  // A camera without its file is missing from the run, which then fails.
  const std::string file = home + "/" + kCameraFolder + "/" + name + kCameraFileExt;
  const TStatus saved = cam.SaveToFile(file);
  if (!saved.ok()) {
    std::fprintf(stderr, "peer_recorder: %s\n", saved.Message().c_str());
    return;
  }
  if (!address.rtsp) return;
  // The protocol keys go straight into the saved file, as a user's edit
  // would put them, so this program needs no setter of the camera for them.
  TIniDocument doc;
  if (!TIniDocument::Load(file, doc)) return;
  doc.SetValue("Connection", "Protocol", "RTSP");
  doc.SetValue("Connection", "RTSPTransport", "TCP");
  if (!doc.Save(file)) std::fprintf(stderr, "peer_recorder: cannot write %s\n", file.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  TCamOptions options;
  bool rtsp = false;
  int seconds = 0;
  std::vector<TCamAddress> cams;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--no-motion") {
      options.motion = false;
    } else if (arg == "--no-record") {
      options.record = false;
    } else if (arg == "--fast-motion") {
      options.fastMotion = true;
    } else if (arg == "--rtsp") {
      rtsp = true;
    } else if (arg == "--pre-alarm" && hasValue) {
      options.preAlarmMs = std::atoi(argv[++i]);
    } else if (arg == "--threshold" && hasValue) {
      options.threshold = std::atof(argv[++i]);
    } else if (seconds == 0) {
      seconds = std::atoi(arg.c_str());
    } else if (rtsp) {
      TCamAddress address;
      if (!ParseRtspUrl(arg, address)) seconds = -1;
      cams.push_back(address);
    } else {
      const int port = std::atoi(arg.c_str());
      if (port <= 0 || port > 65535) seconds = -1;
      cams.push_back(TCamAddress{false, "127.0.0.1", static_cast<std::uint16_t>(port), "/"});
    }
  }
  if (seconds < 1 || seconds > 3600 || cams.empty()) {
    std::fprintf(stderr,
                 "usage: peer_recorder [--no-motion] [--no-record] [--fast-motion] [--pre-alarm MS] "
                 "[--threshold PERCENT] [--rtsp] SECONDS PORT|URL...\n");
    return 2;
  }

  // Taken by the timer below with sigtimedwait; every thread inherits the mask.
  sigset_t handledSignals;
  sigemptyset(&handledSignals);
  sigaddset(&handledSignals, SIGINT);
  sigaddset(&handledSignals, SIGTERM);
  sigaddset(&handledSignals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &handledSignals, nullptr);

  const std::string home = MakeTempFolder();
  if (home.empty()) {
    std::fprintf(stderr, "peer_recorder: cannot make a temporary folder\n");
    return 1;
  }
  std::error_code ec;
  fs::create_directories(home + "/" + kCameraFolder, ec);
  // The camera objects that write the settings need the application object.
  int qtArgc = 1;
  char qtName[] = "peer_recorder";
  char* qtArgv[] = {qtName, nullptr};
  QCoreApplication app(qtArgc, qtArgv);
  TSystemClock clock;
  for (std::size_t i = 0; i < cams.size(); ++i) WriteCam(home, clock, "Cam" + std::to_string(i + 1), cams[i], options);
  int status = 0;
  auto stopTaken = TSteady::now();
  {
    std::ostringstream out;  // the runner's own lines are not wanted
    THeadlessRunner runner(home, clock, out);
    if (runner.Start(0) != static_cast<int>(cams.size())) {
      std::fprintf(stderr, "peer_recorder: not every camera loaded\n");
      status = 1;
    } else {
      std::printf("started cameras=%d home=%s\n", runner.CameraCount(), home.c_str());
      std::fflush(stdout);
    }

    // One lateness per tick since the last stats line: 100 a second, a few
    // thousand between two lines of a measurement.
    std::vector<double> lags;
    lags.reserve(8192);
    std::size_t pendingMax = 0;
    const auto printStats = [&] {
      long long frames = 0, dropped = 0, recorded = 0;
      for (int i = 0; i < runner.CameraCount(); ++i) {
        const TIPCam2& cam = runner.Camera(i);
        frames += cam.FramesCount() - cam.DropFramesCount();
        dropped += cam.DropFramesCount();
        recorded += cam.RecordFramesCount();
      }
      const double lagMaxMs = lags.empty() ? 0.0 : *std::max_element(lags.begin(), lags.end());
      const double lagP99Ms = Percentile(lags, 99);
      std::printf(
          "stats frames=%lld dropped=%lld recorded=%lld lag_p99_ms=%.1f lag_max_ms=%.1f lag_samples=%zu "
          "pending_max=%zu\n",
          frames, dropped, recorded, lagP99Ms, lagMaxMs, lags.size(), pendingMax);
      std::fflush(stdout);
      lags.clear();
      pendingMax = 0;
    };

    constexpr int kTickMs = 10;
    const auto deadline = TSteady::now() + std::chrono::seconds(seconds);
    auto lastTick = TSteady::now();
    QTimer tick;
    tick.setInterval(kTickMs);
    // A coarse timer may fire up to 5 % off on purpose; that is not lateness.
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const auto now = TSteady::now();
      lags.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(now - lastTick).count() - kTickMs));
      lastTick = now;
      for (int i = 0; i < runner.CameraCount(); ++i)
        pendingMax = std::max(pendingMax, runner.Camera(i).PendingNotifications());
      const timespec zero{0, 0};
      int got = 0;
      while ((got = sigtimedwait(&handledSignals, nullptr, &zero)) == SIGUSR1) printStats();
      if (got == SIGINT || got == SIGTERM || now >= deadline) {
        stopTaken = TSteady::now();
        tick.stop();
        QCoreApplication::quit();
      }
    });
    tick.start();
    if (status == 0) QCoreApplication::exec();
    printStats();
    runner.Shutdown();
  }
  // The runner is gone here, with every reader joined and every scene closed.
  std::printf("shutdown_ms=%.1f\n", std::chrono::duration<double, std::milli>(TSteady::now() - stopTaken).count());
  std::fflush(stdout);
  fs::remove_all(home, ec);
  return status;
}
