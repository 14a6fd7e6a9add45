// Finding top-level windows by title and telling a hung program from an
// answering one, on a private Xvfb server: raw windows made here through
// xcb for the exact cases, and real Qt windows (answering, hidden to the
// tray, stuck) in a helper program the tests start and end themselves.
#include "watchdog/core/X11Windows.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <xcb/xcb.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitFor.h"
#include "tests/watchdog/XvfbServer.h"
#include "watchdog/core/LinuxSystem.h"

namespace norvista {
namespace {

using testing::TChildProcess;
using testing::TTempHome;
using testing::TXvfbServer;
using testing::WaitFor;

// A client of the test's own that makes windows and never reads its events,
// so it answers no ping.
class TRawClient {
 public:
  explicit TRawClient(const std::string& display) : m_c(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(m_c) == 0) m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
  }
  ~TRawClient() { xcb_disconnect(m_c); }
  bool Ok() const { return m_root != 0; }

  struct TWindowLook {
    xcb_window_t parent = 0;  // 0: the root
    std::string netWmName;    // UTF-8, empty: none
    std::string wmName;       // Latin-1 STRING, empty: none
    bool wmState = false;
    bool takesPing = false;
    bool map = true;

    TWindowLook& Parent(xcb_window_t w) { return parent = w, *this; }
    TWindowLook& NetWmName(std::string t) { return netWmName = std::move(t), *this; }
    TWindowLook& WmName(std::string t) { return wmName = std::move(t), *this; }
    TWindowLook& WmState() { return wmState = true, *this; }
    TWindowLook& TakesPing() { return takesPing = true, *this; }
    TWindowLook& Unmapped() { return map = false, *this; }
  };

  xcb_window_t Make(const TWindowLook& look) {
    const xcb_window_t w = xcb_generate_id(m_c);
    xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, look.parent != 0 ? look.parent : m_root, 0, 0, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    if (!look.netWmName.empty()) Set(w, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 8, look.netWmName);
    if (!look.wmName.empty()) Set(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, look.wmName);
    if (look.wmState) {
      const std::uint32_t state[2] = {1, 0};  // normal, no icon
      xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, Atom("WM_STATE"), Atom("WM_STATE"), 32, 2, state);
    }
    if (look.takesPing) {
      const xcb_atom_t protocols[2] = {Atom("WM_DELETE_WINDOW"), Atom("_NET_WM_PING")};
      xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, Atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 2, protocols);
    }
    if (look.map) xcb_map_window(m_c, w);
    Sync();
    return w;
  }
  void Destroy(xcb_window_t w) {
    xcb_destroy_window(m_c, w);
    Sync();
  }
  // Waits until the server has handled everything sent so far.
  void Sync() { free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

 private:
  xcb_atom_t Atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : 0;
    free(reply);
    return atom;
  }
  void Set(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, int format, const std::string& bytes) {
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, property, type, format, bytes.size(), bytes.data());
  }

  xcb_connection_t* m_c;
  xcb_window_t m_root = 0;
};

class X11WindowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (TXvfbServer::Available()) s_server = new TXvfbServer;
  }
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
  }
  void SetUp() override {
    if (s_server == nullptr) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb); the window tests need it";
    if (!s_server->Running()) GTEST_SKIP() << "Xvfb did not start: " << s_server->Error();
    m_client = std::make_unique<TRawClient>(s_server->Display());
    ASSERT_TRUE(m_client->Ok());
  }
  static std::string Display() { return s_server->Display(); }

  // The Linux side on this server; the reboot command can never reboot.
  static TLinuxSystem::TOptions Options(int pingTimeoutMs) {
    TLinuxSystem::TOptions options;
    options.display = Display();
    options.rebootCommand = "/bin/false";
    options.pingTimeoutMs = pingTimeoutMs;
    return options;
  }

  static TXvfbServer* s_server;
  std::unique_ptr<TRawClient> m_client;
};

TXvfbServer* X11WindowsTest::s_server = nullptr;
using TLook = TRawClient::TWindowLook;

TEST_F(X11WindowsTest, FindsATopLevelWindowByItsExactTitleOnly) {
  TX11Windows windows(Display());
  const xcb_window_t recorder = m_client->Make(TLook().NetWmName("Velmora Norvista").WmName("Velmora Norvista"));
  const xcb_window_t cyrillic = m_client->Make(TLook().NetWmName("Видеонаблюдение"));
  // Only the old property, Latin-1.
  const xcb_window_t latin = m_client->Make(TLook().WmName("Caf\xe9"));
  // A program hidden to its tray keeps its window, unmapped.
  const xcb_window_t hidden = m_client->Make(TLook().NetWmName("In the tray").Unmapped());
  // Under a window manager the client sits inside a frame of its own.
  const xcb_window_t frame = m_client->Make(TLook());
  const xcb_window_t client = m_client->Make(TLook().Parent(frame).NetWmName("Framed").WmState());
  // A child window of a program is no top-level window.
  const xcb_window_t inner = m_client->Make(TLook().Parent(recorder).NetWmName("Inner"));
  ASSERT_NE(inner, 0u);

  EXPECT_EQ(windows.FindWindow("Velmora Norvista"), recorder);
  EXPECT_EQ(windows.FindWindow("Видеонаблюдение"), cyrillic);
  EXPECT_EQ(windows.FindWindow("Café"), latin);
  EXPECT_EQ(windows.FindWindow("In the tray"), hidden);
  EXPECT_EQ(windows.FindWindow("Framed"), client);
  EXPECT_EQ(windows.Title(client), "Framed");
  for (const char* near : {"velmora norvista", "Velmora", "Velmora Norvista ", "Inner", ""})
    EXPECT_EQ(windows.FindWindow(near), 0u) << near;

  // Two of one title: the topmost, the one made last.
  const xcb_window_t second = m_client->Make(TLook().NetWmName("Velmora Norvista"));
  EXPECT_EQ(windows.FindWindow("Velmora Norvista"), second);
  m_client->Destroy(second);
  m_client->Destroy(recorder);
  EXPECT_EQ(windows.FindWindow("Velmora Norvista"), 0u);
}

TEST_F(X11WindowsTest, AWindowThatTakesNoPingCountsAsAnsweringAndAMissingOneDoesNot) {
  TLinuxSystem system(Options(5000));
  m_client->Make(TLook().NetWmName("No pings here"));
  EXPECT_EQ(system.Windows().Ping(system.Windows().FindWindow("No pings here"), 5000),
            TX11Windows::TPing::NotSupported);
  EXPECT_TRUE(system.WindowResponding("No pings here"));
  EXPECT_FALSE(system.WindowResponding("Nobody has this title"));
}

TEST_F(X11WindowsTest, AProgramThatDoesNotAnswerThePingIsHung) {
  TLinuxSystem system(Options(300));
  const xcb_window_t stuck = m_client->Make(TLook().NetWmName("Stuck").TakesPing());
  EXPECT_EQ(system.Windows().Ping(stuck, 300), TX11Windows::TPing::NoAnswer);
  EXPECT_FALSE(system.WindowResponding("Stuck"));
  m_client->Destroy(stuck);
  EXPECT_EQ(system.Windows().Ping(stuck, 300), TX11Windows::TPing::Gone);
}

TEST_F(X11WindowsTest, ARealQtWindowAnswersAlsoFromTheTrayAndAStuckOneDoesNot) {
  TTempHome home;
  setenv("DISPLAY", Display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  const auto start = [&](const std::string& title, const char* option, const std::string& log) {
    std::vector<std::string> args = {NORVISTA_TEST_WINDOW, "--title", title};
    if (option != nullptr) args.push_back(option);
    return std::make_unique<TChildProcess>(args, home / log);
  };
  auto answering = start("Velmora Norvista", nullptr, "answering.log");
  auto hidden = start("Velmora Norvista (tray)", "--hide", "hidden.log");
  auto stuck = start("Velmora Norvista (stuck)", "--hang", "stuck.log");
  for (const char* log : {"answering.log", "hidden.log", "stuck.log"})
    ASSERT_TRUE(
        WaitFor([&] { return home.ReadFile(log).find("ready") != std::string::npos; }, std::chrono::seconds(30)))
        << log << ": " << home.ReadFile(log);

  TLinuxSystem system(Options(5000));
  TX11Windows& windows = system.Windows();
  // Qt takes pings: these are real answers, not windows that cannot be
  // asked.
  EXPECT_EQ(windows.Ping(windows.FindWindow("Velmora Norvista"), 5000), TX11Windows::TPing::Answered);
  EXPECT_EQ(windows.Ping(windows.FindWindow("Velmora Norvista (tray)"), 5000), TX11Windows::TPing::Answered);
  const std::uint32_t stuckWindow = windows.FindWindow("Velmora Norvista (stuck)");
  ASSERT_NE(stuckWindow, 0u);
  EXPECT_EQ(windows.Ping(stuckWindow, 500), TX11Windows::TPing::NoAnswer);
  EXPECT_TRUE(system.WindowResponding("Velmora Norvista"));
  EXPECT_TRUE(system.WindowResponding("Velmora Norvista (tray)"));
  TLinuxSystem impatient(Options(500));
  EXPECT_FALSE(impatient.WindowResponding("Velmora Norvista (stuck)"));

  // Once the program has ended its window is gone with it.
  answering->Terminate();
  EXPECT_TRUE(WaitFor([&] { return system.Windows().FindWindow("Velmora Norvista") == 0; }));
  EXPECT_FALSE(system.WindowResponding("Velmora Norvista"));
}

TEST(X11WindowsWithoutServer, NoServerMeansNoWindow) {
  TX11Windows windows(":nvwd-no-such-display");
  EXPECT_EQ(windows.FindWindow("Velmora Norvista"), 0u);
  EXPECT_EQ(windows.Ping(1, 100), TX11Windows::TPing::Gone);
  TLinuxSystem::TOptions options;
  options.display = ":nvwd-no-such-display";
  options.rebootCommand = "/bin/false";
  TLinuxSystem system(options);
  EXPECT_FALSE(system.WindowResponding("Velmora Norvista"));
}

}  // namespace
}  // namespace norvista
