#include "recorder/app/HeadlessRunner.h"

#include <filesystem>
#include <ostream>
#include <sstream>
#include <system_error>

namespace norvista {

THeadlessRunner::THeadlessRunner(std::string programFolder, const TClock& clock, std::ostream& out,
                                 const TClock* waitClock)
    : m_programFolder(std::move(programFolder)), m_clock(clock), m_waitClock(waitClock), m_out(out) {
  m_autoConnectTimer.setInterval(kAutoConnectIntervalMs);
  QObject::connect(&m_autoConnectTimer, &QTimer::timeout, &m_context, [this] { AutoConnectStep(); });
  QObject::connect(&m_statsTimer, &QTimer::timeout, &m_context, [this] {
    if (!m_closing) PrintStats();
  });
}

THeadlessRunner::~THeadlessRunner() { Shutdown(); }

std::string THeadlessRunner::CameraFolder() const { return m_programFolder + "/" + kCameraFolder; }

int THeadlessRunner::Start(int statsSeconds) {
  LoadCameras();
  m_autoConnectTimer.start();
  if (statsSeconds > 0) {
    m_statsTimer.setInterval(statsSeconds * 1000);
    m_statsTimer.start();
  }
  return CameraCount();
}

void THeadlessRunner::LoadCameras() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder(CameraFolder());
  if (!fs::is_directory(folder, ec)) return;
  // In the order the folder listing gives them.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (path.extension() != kCameraFileExt) continue;
    std::error_code typeEc;
    if (!it->is_regular_file(typeEc)) continue;
    auto cam = std::make_unique<TIPCam2>(m_programFolder, m_clock, m_waitClock);
    const TStatus status = cam->LoadFromFile(path.string());
    if (!status.ok()) m_out << path.string() << ": " << status.Message() << std::endl;
    // Nobody looks at the pictures; decoding is left to motion detection.
    cam->SetLiveVideo(false);
    cam->SetShowCaption(false);
    cam->SetShowDateTime(false);
    cam->SetShowFPS(false);
    BindCamera(*cam);
    if (cam->Autostart()) cam->Connect();
    m_cameras.push_back(std::move(cam));
  }
}

void THeadlessRunner::BindCamera(TIPCam2& cam) {
  cam.OnConnect = [this](TIPCam2& sender) {
    if (!m_closing) m_out << sender.CamName() << ": connected" << std::endl;
  };
  cam.OnDisconnect = [this](TIPCam2& sender) {
    if (!m_closing) m_out << sender.CamName() << ": disconnected" << std::endl;
  };
  cam.OnError = [this](TIPCam2& sender, int code) {
    if (m_closing) return;
    const std::string text = TIPCam2::ErrorText(code);
    m_out << sender.CamName() << ": error " << code << (text.empty() ? "" : " ") << text << std::endl;
  };
}

TIPCam2* THeadlessRunner::FindCamera(const std::string& name) {
  for (auto& cam : m_cameras)
    if (cam->CamName() == name) return cam.get();
  return nullptr;
}

void THeadlessRunner::AutoConnectStep() {
  if (m_closing) return;
  for (auto& cam : m_cameras) {
    // The plan's own on/off switch is not consulted: a camera without plan
    // items reads as "off" and stays idle.
    if (cam->Autostart() && !cam->IsConnected() && !cam->IsConnecting() && cam->Sheduler().CurrentJob() != jtDisconnect)
      cam->Connect();
  }
}

std::string THeadlessRunner::StatsLine(const TIPCam2& cam) {
  const char* state = cam.IsConnected() ? "connected" : cam.IsConnecting() ? "connecting" : "disconnected";
  std::ostringstream line;
  line << cam.CamName() << ": state=" << state << " fps=" << cam.Fps() << " frames=" << cam.FramesCount()
       << " dropped=" << cam.DropFramesCount() << " bad=" << cam.BadFramesCount()
       << " recorded=" << cam.RecordFramesCount() << " disk=" << cam.UsedDiskSpace();
  return line.str();
}

void THeadlessRunner::PrintStats() {
  for (auto& cam : m_cameras) m_out << StatsLine(*cam) << '\n';
  m_out.flush();
}

void THeadlessRunner::Shutdown() {
  if (m_closing) return;
  m_closing = true;
  m_autoConnectTimer.stop();
  m_statsTimer.stop();
  // Pass one: every reader is told to stop at once, then each camera is
  // disconnected, which only waits for a reader already on its way out.
  for (auto& cam : m_cameras) cam->RequestStop();
  for (auto& cam : m_cameras) {
    cam->OnConnect = nullptr;
    cam->OnDisconnect = nullptr;
    cam->OnError = nullptr;
    if (cam->IsConnected() || cam->IsConnecting()) cam->Disconnect();
  }
  // Pass two: the cameras go one by one, each ending its recording.
  while (!m_cameras.empty()) m_cameras.erase(m_cameras.begin());
  if (OnShutdown) OnShutdown();
}

}  // namespace norvista
