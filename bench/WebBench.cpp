// Processor time of the recorder per frame it serves to web viewers: the
// norvista program runs headless as a child process with its web access on,
// recording 8 fake cameras (this process, on 127.0.0.1, 640x480 at 25 fps);
// V viewers each watch all 8 cameras' live streams (8 V connections, read
// in this process by one poll loop). The child's processor time (user +
// system, from /proc) over a fixed window, less the same window with no
// viewer, divided by the frames the viewers received. Bounded: a few
// seconds per viewer count, every wait with a deadline.
//
// Usage: web_bench [seconds] [V...]   (default: 5 seconds, V = 1 10 50)
// Arguments starting with "--benchmark" are ignored; when any is given the
// window is 3 seconds, so `make bench` stays short.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/Clock.h"
#include "recorder/app/HeadlessRunner.h"
#include "recorder/camera/IPCam2.h"
#include "recorder/web/WebUsers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitFor.h"
#include "tests/web/WebClient.h"
#include "tools/fakecam/FakeCamera.h"

namespace {

using namespace norvista;
constexpr int kCameras = 8;

double ChildCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  std::string field;
  for (std::size_t i = close + 2; i <= stat.size(); ++i) {
    if (i == stat.size() || stat[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += stat[i];
    }
  }
  // Fields 14 and 15 of the line (utime, stime) are 11 and 12 after the name.
  if (fields.size() < 13) return 0;
  return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Reads every viewer connection for `seconds`; the frames received (part
// heads seen).
std::int64_t Watch(std::uint16_t port, const std::string& token, int viewers, double seconds) {
  struct TViewer {
    int fd = -1;
    std::string tail;
  };
  std::vector<TViewer> conns;
  for (int v = 0; v < viewers; ++v)
    for (int c = 0; c < kCameras; ++c) {
      TViewer viewer;
      viewer.fd = testing::ConnectLoopback(port);
      if (viewer.fd < 0) continue;
      const std::string req = "GET /stream?cam=cam" + std::to_string(c) +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: nvsession=" + token + "\r\n\r\n";
      if (write(viewer.fd, req.data(), req.size()) != static_cast<ssize_t>(req.size())) continue;
      fcntl(viewer.fd, F_SETFL, O_NONBLOCK);
      conns.push_back(std::move(viewer));
    }
  const std::string marker = "Content-Type: image/jpeg";
  std::int64_t frames = 0;
  std::vector<char> buffer(256 * 1024);
  std::vector<pollfd> fds;
  for (const auto& c : conns) fds.push_back(pollfd{c.fd, POLLIN, 0});
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (poll(fds.data(), fds.size(), 100) <= 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer.data(), buffer.size());
      if (n <= 0) continue;
      // Only the part heads count; the bytes before a split head are kept.
      std::string& tail = conns[i].tail;
      tail.append(buffer.data(), static_cast<std::size_t>(n));
      for (std::size_t at = tail.find(marker); at != std::string::npos; at = tail.find(marker, at + 1)) ++frames;
      tail.erase(0, tail.size() > marker.size() ? tail.size() - marker.size() + 1 : 0);
    }
  }
  for (const auto& c : conns) close(c.fd);
  return frames;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 5;
  std::vector<int> viewerCounts;
  bool fromMake = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--benchmark", 11) == 0) {
      fromMake = true;
    } else if (i == 1) {
      seconds = std::atof(argv[i]);
    } else {
      viewerCounts.push_back(std::atoi(argv[i]));
    }
  }
  if (fromMake) seconds = 3;
  if (seconds <= 0 || seconds > 60) seconds = 5;
  if (viewerCounts.empty()) viewerCounts = {1, 10, 50};

  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QCoreApplication app(qtArgc, qtArgv);
  testing::TTempHome home;
  TSystemClock clock;

  std::vector<std::unique_ptr<TFakeCamera>> fakes;
  for (int c = 0; c < kCameras; ++c) {
    TFakeCameraConfig config;
    config.width = 640;
    config.height = 480;
    config.fps = 25;
    fakes.push_back(std::make_unique<TFakeCamera>(config));
    if (!fakes.back()->Start().ok()) return 1;
    TIPCam2 cam(home.Path(), clock);
    cam.SetCamName("cam" + std::to_string(c));
    cam.SetHost("127.0.0.1");
    cam.SetPort(fakes.back()->Port());
    cam.SetPath("/");
    cam.SetBasicAuthorization(false);
    cam.SetAutostart(true);
    cam.SetEnableRecording(true);
    if (!cam.SaveToFile(home / ("cfg/IPCams/cam" + std::to_string(c) + ".cam")).ok()) return 1;
  }
  const int port = testing::TChildProcess::FreeLoopbackPort();
  // Every simulated viewer comes from 127.0.0.1: one address may hold them all.
  std::ofstream(home / "norvista.ini") << "[Web]\nEnabled=1\nMaxConnections=1024\nMaxConnectionsPerAddress=1024\nPort="
                                       << port << "\n";
  if (!web::SetUserPassword(home / "web-users", "bench", "bench-password").ok()) return 1;

  testing::TChildProcess recorder({NORVISTA_APP, "--headless", "--home", home.Path()}, home / "recorder.log");
  testing::TWebClient client(static_cast<std::uint16_t>(port));
  std::string token;
  testing::WaitFor(
      [&] {
        try {
          token = client.Login("bench", "bench-password");
        } catch (const std::exception&) {
        }
        return !token.empty();
      },
      std::chrono::seconds(20));
  if (token.empty()) {
    std::fprintf(stderr, "web_bench: the recorder's web access did not answer\n");
    return 1;
  }
  // Let every camera connect and settle.
  Watch(static_cast<std::uint16_t>(port), token, 0, 2);

  const pid_t pid = recorder.Pid();
  double cpu = ChildCpuSeconds(pid);
  Watch(static_cast<std::uint16_t>(port), token, 0, seconds);
  const double idle = (ChildCpuSeconds(pid) - cpu) / seconds;
  std::printf("web_bench: %d cameras 640x480 at 25 fps, %.0f s windows; recorder without viewers: %.1f ms cpu/s\n",
              kCameras, seconds, idle * 1000);
  for (const int viewers : viewerCounts) {
    cpu = ChildCpuSeconds(pid);
    const std::int64_t frames = Watch(static_cast<std::uint16_t>(port), token, viewers, seconds);
    const double used = ChildCpuSeconds(pid) - cpu;
    const double extra = used - idle * seconds;
    std::printf(
        "viewers=%-3d connections=%-4d viewer-frames=%-7lld (%.0f/s)  recorder cpu=%.1f ms/s  extra per "
        "viewer-frame=%.1f us\n",
        viewers, viewers * kCameras, static_cast<long long>(frames), frames / seconds, used / seconds * 1000,
        frames > 0 ? extra / static_cast<double>(frames) * 1e6 : 0.0);
    std::fflush(stdout);
  }
  recorder.Terminate();
  return 0;
}
