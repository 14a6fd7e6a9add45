#include "recorder/app/HeadlessRunner.h"

#include <ostream>
#include <sstream>

#include "common/FormatSettings.h"
#include "recorder/app/CameraTexts.h"
#include "recorder/web/WebUsers.h"

namespace norvista {

THeadlessRunner::THeadlessRunner(std::string programFolder, const TClock& clock, std::ostream& out,
                                 const TClock* waitClock)
    : m_out(out), m_cameras(std::move(programFolder), clock, waitClock), m_clock(clock) {
  m_autoConnectTimer.setInterval(kAutoConnectIntervalMs);
  QObject::connect(&m_autoConnectTimer, &QTimer::timeout, &m_context, [this] { AutoConnectStep(); });
  QObject::connect(&m_statsTimer, &QTimer::timeout, &m_context, [this] {
    if (!Closing()) PrintStats();
  });
  m_webStateTimer.setInterval(1000);
  QObject::connect(&m_webStateTimer, &QTimer::timeout, &m_context, [this] {
    if (!Closing()) PublishWebState();
  });
}

THeadlessRunner::~THeadlessRunner() { Shutdown(); }

int THeadlessRunner::Start(int statsSeconds) {
  // One line per event, flushed at once: under a service manager standard
  // output is the journal.
  m_out << "norvista: started in " << ProgramFolder() << std::endl;
  TCameraSet::TLoadHooks hooks;
  hooks.loadError = [this](const std::string& path, const TStatus& status) {
    m_out << path << ": " << status.Message() << std::endl;
  };
  hooks.prepare = [this](TIPCam2& cam) {
    // Nobody looks at the pictures; decoding is left to motion detection.
    cam.SetLiveVideo(false);
    cam.SetShowCaption(false);
    cam.SetShowDateTime(false);
    cam.SetShowFPS(false);
    BindCamera(cam);
    m_out << CameraLine(cam) << std::endl;
  };
  m_cameras.LoadAll(hooks);
  if (m_webSettings.enabled) StartWeb();
  m_autoConnectTimer.start();
  if (statsSeconds > 0) {
    m_statsTimer.setInterval(statsSeconds * 1000);
    m_statsTimer.start();
  }
  return CameraCount();
}

void THeadlessRunner::StartWeb() {
  if (m_webSettings.usersFile.empty()) m_webSettings.usersFile = ProgramFolder() + "/" + web::kDefaultUsersFile;
  PublishWebState();
  auto server = std::make_unique<web::TWebServer>(m_webSettings, m_webHub, m_clock);
  if (const TStatus status = server->Start(); !status) {
    // Recording goes on without the web access.
    m_out << "norvista: web access not started: " << status.Message() << std::endl;
    return;
  }
  m_webServer = std::move(server);
  m_out << "norvista: web access on " << (m_webSettings.Https() ? "https://" : "http://") << m_webSettings.address
        << ':' << m_webServer->Port() << std::endl;
  m_webStateTimer.start();
}

void THeadlessRunner::PublishWebState() {
  const TFormatSettings fs = TFormatSettings::Regional();
  std::vector<web::TWebCameraState> states;
  for (int i = 0; i < m_cameras.Count(); ++i) {
    const TIPCam2& cam = m_cameras.Camera(i);
    TCamRowTexts row = LoadedRowTexts(cam);
    RefreshRowTexts(cam, row, fs);
    web::TWebCameraState state;
    state.name = cam.CamName();
    state.settingsFile = m_cameras.LoadedCameraFile(cam.CamName());
    state.address = row[kColHostPort];
    state.connection = row[kColConnection];
    state.fps = row[kColFps];
    state.recording = row[kColRecording];
    state.motion = row[kColMotion];
    state.disk = row[kColDisk];
    state.connected = cam.IsConnected();
    states.push_back(std::move(state));
  }
  m_webHub.SetCameras(std::move(states));
}

void THeadlessRunner::BindCamera(TIPCam2& cam) {
  if (m_webSettings.enabled) {
    // The camera's own JPEG, copied once into the hub while somebody watches.
    // A video camera's access units are not pictures a browser could show
    // one by one: its live view over the web is not offered yet.
    cam.OnNewFrame = [this](TIPCam2& sender, const std::uint8_t* bytes, std::int32_t length) {
      if (Closing() || length <= 0 || sender.Mode() == VIDEO_H264 || sender.Mode() == VIDEO_H265) return;
      m_webHub.PublishFrame(sender.CamName(), bytes, static_cast<std::size_t>(length));
    };
  }
  cam.OnConnect = [this](TIPCam2& sender) {
    if (!Closing()) m_out << sender.CamName() << ": connected" << std::endl;
  };
  cam.OnDisconnect = [this](TIPCam2& sender) {
    if (!Closing()) m_out << sender.CamName() << ": disconnected" << std::endl;
  };
  cam.OnError = [this](TIPCam2& sender, int code) {
    if (Closing()) return;
    const std::string text = TIPCam2::ErrorText(code);
    m_out << sender.CamName() << ": error " << code << (text.empty() ? "" : " ") << text << std::endl;
  };
}

std::string THeadlessRunner::CameraLine(const TIPCam2& cam) {
  std::ostringstream line;
  line << cam.CamName() << ": camera " << cam.Host() << ':' << cam.Port()
       << (cam.Autostart() ? ", autostart" : ", no autostart");
  return line.str();
}

void THeadlessRunner::AutoConnectStep() { m_cameras.AutoConnectStep(); }

std::string THeadlessRunner::StatsLine(const TIPCam2& cam) {
  const char* state = cam.IsConnected() ? "connected" : cam.IsConnecting() ? "connecting" : "disconnected";
  std::ostringstream line;
  line << cam.CamName() << ": state=" << state << " fps=" << cam.Fps() << " frames=" << cam.FramesCount()
       << " dropped=" << cam.DropFramesCount() << " bad=" << cam.BadFramesCount()
       << " recorded=" << cam.RecordFramesCount() << " disk=" << cam.UsedDiskSpace();
  return line.str();
}

void THeadlessRunner::PrintStats() {
  for (int i = 0; i < m_cameras.Count(); ++i) m_out << StatsLine(m_cameras.Camera(i)) << '\n';
  m_out.flush();
}

void THeadlessRunner::Shutdown() {
  if (Closing()) return;
  m_cameras.SetClosing();
  m_autoConnectTimer.stop();
  m_statsTimer.stop();
  m_webStateTimer.stop();
  // The web server first: its threads read the hub and the archive, never
  // a camera, but nobody should watch cameras that are going.
  if (m_webServer) m_webServer->Stop();
  m_webServer.reset();
  // Pass one: every reader is told to stop at once; pass two: the cameras go
  // one by one, each disconnecting (which only waits for a reader already on
  // its way out) and ending its recording.
  m_cameras.RequestStopAll();
  m_cameras.RemoveAll();
  m_out << "norvista: stopped" << std::endl;
  if (OnShutdown) OnShutdown();
}

}  // namespace norvista
