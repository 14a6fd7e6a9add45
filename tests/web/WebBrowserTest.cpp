// The web access in a real browser: headless Chromium, driven through its
// DevTools protocol over loopback, logs in, sees the camera list and a live
// picture, plays a recorded range, and leaves a screenshot in the test's
// output folder. Skipped with a message where Chromium cannot start.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <boost/beast/websocket.hpp>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>

#include "common/Clock.h"
#include "recorder/app/HeadlessRunner.h"
#include "recorder/web/WebUsers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitFor.h"
#include "tests/web/WebClient.h"
#include "tools/fakecam/FakeCamera.h"

namespace norvista {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using testing::PumpUntil;

// The string value of `"key": "..."` in a DevTools message (no escapes
// needed for what the test reads).
std::string JsonField(const std::string& json, const std::string& key) {
  // Finds the marker, skips to the next quote and returns the text up to the following quote; for
  // {"data": "abc"} and key "data" this gives abc. Returns empty when the key or the opening quote
  // is missing.
  const std::string marker = "\"" + key + "\":";
  auto at = json.find(marker);
  if (at == std::string::npos) return {};
  at = json.find('"', at + marker.size());
  if (at == std::string::npos) return {};
  return json.substr(at + 1, json.find('"', at + 1) - at - 1);
}

// One page of the browser, through its DevTools web socket.
class TDevTools {
 public:
  // The 30 s deadline covers both the connection and the handshake. The path is the page's
  // /devtools/... part of its web socket URL.
  TDevTools(std::uint16_t port, const std::string& path) : m_ws(m_io) {
    auto& tcp = beast::get_lowest_layer(m_ws);
    tcp.expires_after(std::chrono::seconds(30));
    tcp.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    m_ws.handshake("127.0.0.1:" + std::to_string(port), path);
  }
  // Sends a command and gives its answer (events before it are passed over).
  std::string Call(const std::string& method, const std::string& params = "{}") {
    // Each command gets a new id so that its answer can be told apart from earlier answers and
    // from events. The trailing comma in idText keeps id 1 from matching an answer with id 12.
    const int id = ++m_id;
    beast::get_lowest_layer(m_ws).expires_after(std::chrono::seconds(30));
    m_ws.write(boost::asio::buffer("{\"id\":" + std::to_string(id) + ",\"method\":\"" + method +
                                   "\",\"params\":" + params + "}"));
    const std::string idText = "\"id\":" + std::to_string(id) + ",";
    // Messages are read until the answer arrives; any other message, such as an event, is dropped.
    for (;;) {
      beast::flat_buffer buffer;
      m_ws.read(buffer);
      std::string message = beast::buffers_to_string(buffer.data());
      if (message.find(idText) != std::string::npos) return message;
    }
  }
  // The value of a JavaScript expression, as JSON text.
  std::string Eval(const std::string& expression) {
    // Turns the expression into a JSON string by escaping only quotes and backslashes.
    std::string quoted = "\"";
    for (const char c : expression) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += "\"";
    const std::string answer =
        Call("Runtime.evaluate", "{\"expression\":" + quoted + ",\"returnByValue\":true,\"awaitPromise\":true}");
    // Takes the text after "value": up to the first closing brace. For
    // {"result":{"type":"boolean","value":true}} it returns true; a string value keeps its quotes.
    const auto at = answer.find("\"value\":");
    if (at == std::string::npos) return {};
    return answer.substr(at + 8, answer.find('}', at) - at - 8);
  }
  // Evaluates the expression again and again until the result is exactly true, for up to 20 s;
  // each try is one Runtime.evaluate round trip.
  bool WaitTrue(const std::string& expression) {
    return testing::WaitFor([&] { return Eval(expression) == "true"; }, std::chrono::seconds(20));
  }
  void Navigate(const std::string& url) { Call("Page.navigate", "{\"url\":\"" + url + "\"}"); }

 private:
  boost::asio::io_context m_io;
  websocket::stream<beast::tcp_stream> m_ws;
  int m_id = 0;
};

TEST(WebBrowserTest, LogsInSeesCamerasAndLivePictureAndPlaysARecordedRange) {
  if (!testing::TChildProcess::Available("chromium")) GTEST_SKIP() << "chromium is not installed";
  testing::TestApp();
  testing::TTempHome home;
  TSystemClock clock;
  TFakeCameraConfig config;
  config.fps = 25;
  TFakeCamera fake(config);
  ASSERT_TRUE(fake.Start().ok());
  {
    TIPCam2 cam(home.Path(), clock);
    cam.SetCamName("Gate");
    cam.SetHost("127.0.0.1");
    cam.SetPort(fake.Port());
    cam.SetPath("/");
    cam.SetBasicAuthorization(false);
    cam.SetAutostart(true);
    cam.SetEnableRecording(true);
    ASSERT_TRUE(cam.SaveToFile(home / "cfg/IPCams/Gate.cam").ok());
  }
  ASSERT_TRUE(web::SetUserPassword(home / "web-users", "anna", "correct horse").ok());
  std::ostringstream out;
  THeadlessRunner runner(home.Path(), clock, out);
  web::TWebSettings settings;
  settings.enabled = true;
  // The real port is read back through WebPort when the base URL is built.
  settings.port = 0;
  runner.EnableWeb(settings);
  ASSERT_EQ(runner.Start(), 1);
  TIPCam2* camera = runner.FindCamera("Gate");
  // At 25 fps, 50 recorded frames are about two seconds, so the archive has a range to play before
  // the browser is started.
  ASSERT_TRUE(PumpUntil([&] { return camera->RecordFramesCount() >= 50; }, std::chrono::seconds(30)));

  const int devPort = testing::TChildProcess::FreeLoopbackPort();
  const std::string log = home / "chromium.log";
  std::vector<std::string> args = {"chromium",
                                   "--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-extensions",
                                   "--window-size=1024,768",
                                   "--user-data-dir=" + (home / "chromium-profile"),
                                   "--remote-debugging-address=127.0.0.1",
                                   "--remote-debugging-port=" + std::to_string(devPort),
                                   "about:blank"};
  // Chromium's sandbox will not run as root, so the flag goes in right after the program name.
  if (geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
  testing::TChildProcess browser(args, log);
  // Chromium writes "DevTools listening on" to its log once the debugging port is open; without
  // that line the test is skipped, not failed.
  const bool listening =
      PumpUntil([&] { return testing::ReadWholeFile(log).find("DevTools listening on") != std::string::npos; },
                std::chrono::seconds(30));
  if (!listening) GTEST_SKIP() << "chromium did not start: " << testing::ReadWholeFile(log).substr(0, 600);

  const std::string base = "http://127.0.0.1:" + std::to_string(runner.WebPort());
  // The browser is driven from a thread of its own while the test thread pumps Qt events, so the
  // runner can answer. The lambda returns empty on success, or a message naming the first step
  // that failed.
  auto drive = std::async(std::launch::async, [&]() -> std::string {
    // The page the browser opened with.
    const auto list = testing::TWebClient(static_cast<std::uint16_t>(devPort)).Get("/json/list");
    const std::string wsUrl = JsonField(list.body(), "webSocketDebuggerUrl");
    if (wsUrl.empty()) return "no page target: " + list.body();
    TDevTools page(static_cast<std::uint16_t>(devPort), wsUrl.substr(wsUrl.find("/devtools/")));
    page.Call("Page.enable");
    page.Navigate(base + "/");
    // Without a session, the root must lead to /login and show its form.
    if (!page.WaitTrue("location.pathname === '/login' && !!document.getElementById('login')")) return "no login form";
    page.Eval(
        "document.getElementById('user').value='anna';document.getElementById('password').value='correct "
        "horse';document.getElementById('login').click();true");
    if (!page.WaitTrue("location.pathname === '/' && !!document.querySelector('tr[data-camera=\"Gate\"]')"))
      return "no camera list after the login";
    page.Navigate(base + "/live?cam=Gate");
    // naturalWidth stays 0 until an image has loaded, so this waits for a decoded live picture.
    if (!page.WaitTrue("(document.getElementById('live')||{}).naturalWidth === 320")) return "no live picture";
    page.Navigate(base + "/archive?cam=Gate");
    // The from field is filled once the archive page has found a recorded range.
    if (!page.WaitTrue("document.getElementById('from').value.length === 23")) return "no recorded range";
    page.Eval("document.getElementById('play').click();true");
    if (!page.WaitTrue("document.getElementById('player').naturalWidth === 320")) return "no playback";
    // The PNG comes back base64-encoded in the data field. Every 4 characters decode to 3 bytes,
    // so a buffer as long as the text is enough.
    const std::string shot = page.Call("Page.captureScreenshot", "{\"format\":\"png\"}");
    const std::string data = JsonField(shot, "data");
    std::string png(data.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(png.data()),
                                  reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    if (n <= 0) return "no screenshot";
    png.resize(static_cast<std::size_t>(n));
    // The folder is created first so that the file stream can open the file.
    std::filesystem::create_directories(NORVISTA_TEST_OUTPUT);
    std::ofstream(std::string(NORVISTA_TEST_OUTPUT) + "/web-archive-playback.png", std::ios::binary) << png;
    return {};
  });
  // The test thread waits up to 120 s for the driver, pumping Qt events the whole time; an empty
  // result means every step passed.
  ASSERT_TRUE(PumpUntil([&] { return drive.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                        std::chrono::seconds(120)));
  EXPECT_EQ(drive.get(), "");
  EXPECT_TRUE(std::filesystem::exists(std::string(NORVISTA_TEST_OUTPUT) + "/web-archive-playback.png"));
  browser.Terminate();
}

}  // namespace
}  // namespace norvista
