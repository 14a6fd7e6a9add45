// The headless recorder with its web access on, against the fake camera on
// loopback: the live stream carries the camera's own JPEG bytes, a viewer
// who stops reading delays no recording, and a recorded range plays back and
// downloads as a Matroska file that ffprobe reads, also for a camera whose
// settings file has dots in its name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>

#include "common/Clock.h"
#include "recorder/app/HeadlessRunner.h"
#include "recorder/web/WebUsers.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempHome.h"
#include "tests/web/WebClient.h"
#include "tools/fakecam/FakeCamera.h"

namespace norvista {
namespace {

using testing::PumpUntil;
using testing::TWebClient;
using testing::TWebStream;
namespace http = boost::beast::http;

class WebRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestApp();
    TFakeCameraConfig config;
    config.fps = 25;
    fake = std::make_unique<TFakeCamera>(config);
    ASSERT_TRUE(fake->Start().ok());
    TIPCam2 cam(home.Path(), clock);
    cam.SetCamName("Gate");
    cam.SetHost("127.0.0.1");
    cam.SetPort(fake->Port());
    cam.SetPath("/");
    cam.SetBasicAuthorization(false);
    cam.SetAutostart(true);
    cam.SetEnableRecording(true);
    cam.SetMotionDetection(false);
    // The reader keeps every frame even when it falls behind (on a busy
    // machine), so a frame missing from the recording can only be the web's.
    cam.SetDropFrames(false);
    ASSERT_TRUE(cam.SaveToFile(home / ("cfg/IPCams/" + fileName + ".cam")).ok());
    ASSERT_TRUE(web::SetUserPassword(home / "web-users", "anna", "correct horse").ok());

    runner = std::make_unique<THeadlessRunner>(home.Path(), clock, out);
    web::TWebSettings settings;
    settings.enabled = true;
    settings.port = 0;
    // A viewer who stops reading stays for the whole test.
    settings.stallSeconds = 600;
    settings.temporaryFolder = home / "tmp";
    std::filesystem::create_directories(settings.temporaryFolder);
    runner->EnableWeb(settings);
    ASSERT_EQ(runner->Start(), 1);
    ASSERT_NE(runner->WebPort(), 0) << out.str();
    camera = runner->FindCamera(camId);
    ASSERT_NE(camera, nullptr);
    token = TWebClient(runner->WebPort()).Login("anna", "correct horse");
    ASSERT_FALSE(token.empty());
  }
  void TearDown() override {
    runner.reset();
    fake.reset();
  }

  // The runner's thread pumps Qt events while a client waits on its own.
  template <class F>
  auto OffThread(F&& f) {
    auto future = std::async(std::launch::async, std::forward<F>(f));
    PumpUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
              std::chrono::seconds(60));
    return future.get();
  }

  // The settings file's name and the camera's as the recorder lists it.
  std::string fileName = "Gate";
  std::string camId = "Gate";
  testing::TTempHome home;
  TSystemClock clock;
  std::ostringstream out;
  std::unique_ptr<TFakeCamera> fake;
  std::unique_ptr<THeadlessRunner> runner;
  TIPCam2* camera = nullptr;
  std::string token;
};

TEST_F(WebRecorderTest, LiveStreamCarriesTheCamerasOwnJpegAndAStalledViewerDelaysNoRecording) {
  const std::uint16_t port = runner->WebPort();
  // A viewer who connects and never reads a byte, with the smallest receive
  // buffer: its writes stall at once.
  const int stalled = socket(AF_INET, SOCK_STREAM, 0);
  const int small = 1024;
  setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(stalled, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string request = "GET /stream?cam=Gate HTTP/1.1\r\nHost: x\r\nCookie: nvsession=" + token + "\r\n\r\n";
  ASSERT_EQ(write(stalled, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  // It is a stream viewer: it reads the stream's head, then nothing more.
  timeval tv{10, 0};
  setsockopt(stalled, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string head;
  char byte = 0;
  while (head.find("\r\n\r\n") == std::string::npos && read(stalled, &byte, 1) == 1) head += byte;
  ASSERT_EQ(head.substr(0, 12), "HTTP/1.1 200") << head;
  ASSERT_NE(head.find("multipart/x-mixed-replace"), std::string::npos) << head;

  const auto parts = OffThread([&] {
    std::vector<std::string> got;
    TWebStream viewer(port, "/stream?cam=Gate", token);
    for (int i = 0; i < 50; ++i) got.push_back(viewer.NextPart());
    return got;
  });
  const auto& frames = fake->Frames();
  for (const auto& part : parts)
    EXPECT_NE(std::find(frames.begin(), frames.end(), part), frames.end()) << "a part of " << part.size() << " bytes";

  // With the stalled viewer still there, every frame the camera sends is
  // recorded.
  ASSERT_TRUE(PumpUntil([&] { return camera->RecordFramesCount() >= 150; }, std::chrono::seconds(30)))
      << runner->StatsLine(*camera);
  fake->Stop();
  const std::int64_t sent = fake->FramesSent();
  // The last part the camera wrote as it closed may not reach the
  // recording (it is cut off by the close); every one before it must.
  ASSERT_TRUE(PumpUntil([&] { return camera->RecordFramesCount() >= sent - 1; }, std::chrono::seconds(10)))
      << "sent " << sent << ", " << runner->StatsLine(*camera);
  EXPECT_EQ(camera->DropFramesCount(), 0);
  close(stalled);
}

// A camera is named after its settings file made safe: "127.0.0.5.cam" is
// the camera "127_0_0_5", and its archive is found under that name.
class WebRecorderDottedNameTest : public WebRecorderTest {
 protected:
  WebRecorderDottedNameTest() {
    fileName = "127.0.0.5";
    camId = "127_0_0_5";
  }
};

TEST_F(WebRecorderDottedNameTest, RecordedRangePlaysBackAndExportsAsMatroska) {
  ASSERT_TRUE(PumpUntil([&] { return camera->RecordFramesCount() >= 60; }, std::chrono::seconds(30)));
  camera->Disconnect();  // the scene is closed and complete
  const std::uint16_t port = runner->WebPort();
  TWebClient client(port);

  const auto days = OffThread([&] { return client.Get("/api/days?cam=" + camId, token); });
  ASSERT_EQ(days.result(), http::status::ok) << days.body();
  const auto at = days.body().find("\"days\":[\"");
  ASSERT_NE(at, std::string::npos) << days.body();
  const std::string day = days.body().substr(at + 9, 10);
  const auto scenes = OffThread([&] { return client.Get("/api/scenes?cam=" + camId + "&day=" + day, token); });
  ASSERT_EQ(scenes.result(), http::status::ok);
  const auto fromAt = scenes.body().find("\"from\":\"");
  const auto toAt = scenes.body().find("\"to\":\"");
  ASSERT_NE(fromAt, std::string::npos) << scenes.body();
  const std::string from = scenes.body().substr(fromAt + 8, 23);
  const std::string to = scenes.body().substr(toAt + 6, 23);
  const std::string range = "cam=" + camId + "&from=" + from + "&to=" + to;

  // Playback: the recorded camera JPEG, frame after frame.
  const auto played = OffThread([&] {
    std::vector<std::string> got;
    TWebStream player(port, "/play?" + range, token);
    for (int i = 0; i < 5; ++i) got.push_back(player.NextPart());
    return got;
  });
  const auto& frames = fake->Frames();
  for (const auto& part : played) EXPECT_NE(std::find(frames.begin(), frames.end(), part), frames.end());

  // The export's working folder: an old time on it shows below that the
  // export worked there.
  const std::string temp = home / "tmp";
  const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, temp.c_str(), old, 0), 0);
  const auto mkv = OffThread([&] { return client.Get("/api/export?" + range, token); });
  ASSERT_EQ(mkv.result(), http::status::ok) << mkv.body();
  EXPECT_EQ(mkv[http::field::content_type], "video/x-matroska");
  const std::string file = home / "download.mkv";
  std::ofstream(file, std::ios::binary) << mkv.body();
  const std::string cmd =
      "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
      "stream=codec_name,nb_read_packets -of csv=p=0 '" +
      file + "' 2>&1";
  std::string probe;
  if (FILE* pipe = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, pipe) != nullptr) probe += buf;
    pclose(pipe);
  }
  EXPECT_EQ(probe.substr(0, 6), "mjpeg,") << probe;
  EXPECT_GE(std::atoi(probe.c_str() + 6), 60) << probe;
  // The export worked in its folder and left nothing there.
  struct stat st {};
  ASSERT_EQ(stat(temp.c_str(), &st), 0);
  EXPECT_NE(st.st_mtim.tv_sec, old[1].tv_sec);
  EXPECT_TRUE(std::filesystem::is_empty(temp));
}

// `norvista --add-web-user` reads the password twice from its input (a pipe
// here, so nothing is hidden) and keeps only its hash, in a 0600 file.
TEST(WebUserCommandTest, AddsAUserOnlyWhenBothEntriesMatch) {
  testing::TTempHome home;
  struct TCase {
    const char* input;
    int status;
    bool saved;
  };
  const TCase cases[] = {{"correct horse\nother horse\n", 1, false},
                         {"short\nshort\n", 1, false},
                         {"correct horse\ncorrect horse\n", 0, true}};
  for (const auto& c : cases) {
    const std::string cmd = std::string("printf '") + c.input + "' | " + NORVISTA_APP +
                            " --add-web-user anna --home '" + home.Path() + "' >/dev/null 2>&1";
    const int raw = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, c.status) << c.input;
    const auto users = web::LoadUsers(home / "web-users");
    EXPECT_EQ(users.count("anna"), c.saved ? 1u : 0u) << c.input;
  }
  const auto users = web::LoadUsers(home / "web-users");
  ASSERT_EQ(users.count("anna"), 1u);
  EXPECT_TRUE(web::VerifyPassword("correct horse", users.at("anna")));
  struct stat st {};
  ASSERT_EQ(stat((home / "web-users").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_EQ(testing::ReadWholeFile(home / "web-users").find("horse"), std::string::npos);
}

}  // namespace
}  // namespace norvista
