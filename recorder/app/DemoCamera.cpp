/*
 * Starts an in-process fake camera with a fixed multipart 640x480, 25 fps setup and keeps a
 * settings file in the program folder pointing the recorder at it. StartDemoCamera builds and
 * starts the camera, then writes the file. That order matters because the file takes Port(), which
 * the header says is a free port chosen at start. The destructor stops the fake camera.
 */
#include "recorder/app/DemoCamera.h"

#include <filesystem>
#include <iostream>
#include <system_error>

#include "common/CameraFiles.h"
#include "recorder/app/HeadlessRunner.h"
#include "recorder/camera/IPCam2.h"

namespace norvista {
namespace {

TFakeCameraConfig DemoConfig() {
  TFakeCameraConfig config;
  config.mode = TFakeStreamMode::Multipart;
  config.width = 640;
  config.height = 480;
  config.fps = 25.0;
  return config;
}

}  // namespace

TDemoCamera::TDemoCamera() : m_fake(std::make_unique<TFakeCamera>(DemoConfig())) {}

TDemoCamera::~TDemoCamera() { m_fake->Stop(); }

TStatus TDemoCamera::Start() { return m_fake->Start(); }

std::string TDemoCamera::WriteCamFile(const std::string& programFolder, const TClock& clock) const {
  const std::string path = programFolder + "/" + kCameraFolder + "/" + kCamName + kCameraFileExt;
  TIPCam2 cam(programFolder, clock);
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) {
    if (cam.LoadFromFile(path).ok() && cam.Host() == "127.0.0.1" && cam.Port() == Port()) return path;
  } else {
    // Only a missing file gets these defaults. Live video is stored off and recording with motion
    // detection is on.
    cam.SetCamName(kCamName);
    cam.SetAutostart(true);
    cam.SetLogging(true);
    cam.SetPath("/");
    cam.SetBasicAuthorization(false);
    cam.SetLiveVideo(false);
    cam.SetMotionDetection(true);
    cam.SetEnableRecording(true);
  }
  cam.SetHost("127.0.0.1");
  cam.SetPort(Port());
  // Without its file the recorder would not find the demo camera, or would
  // look for it on an old port.
  const TStatus saved = cam.SaveToFile(path);
  // A failed write is only reported. The path is still returned, so the caller prints it either
  // way.
  if (!saved.ok()) std::cerr << "norvista: the demo camera's settings were not written: " << saved.Message() << "\n";
  return path;
}

std::unique_ptr<TDemoCamera> StartDemoCamera(const std::string& programFolder, const TClock& clock) {
  auto demo = std::make_unique<TDemoCamera>();
  const TStatus started = demo->Start();
  // Returning null destroys the object here, so its destructor calls Stop on a camera whose start
  // failed.
  if (!started.ok()) {
    std::cerr << "norvista: the demo camera did not start: " << started.Message() << "\n";
    return nullptr;
  }
  const std::string camFile = demo->WriteCamFile(programFolder, clock);
  std::cout << "Demo camera on http://127.0.0.1:" << demo->Port() << "/, settings " << camFile << ", recording below "
            << programFolder << std::endl;
  return demo;
}

}  // namespace norvista
