// The titles client and the camera's titles side against the test titles
// server over loopback: logins accepted and refused per mode, pings, closes,
// titles for the right channel only, clears, the status lines and the open
// scene's caption. The program norvista-titles-server runs once as a child
// process with a script.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "common/Clock.h"
#include "common/Codepage.h"
#include "common/Md5.h"
#include "recorder/recording/CameraLog.h"
#include "recorder/recording/RecordingControl.h"
#include "recorder/titles/Attributes.h"
#include "recorder/titles/TitlesClient.h"
#include "recorder/titles/qt/CamTitles.h"
#include "recorder/titles/qt/QtTitlesTransport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitFor.h"
#include "tools/titles-server/TitlesServer.h"

namespace norvista {
namespace {

using testing::PumpUntil;

// Joins two status texts as CR LF-terminated lines, the form the titles list's text takes, so
// results compare directly with Titles(); for example Status("a", "b") gives "a\r\nb\r\n".
std::string Status(std::string_view a, std::string_view b) { return std::string(a) + "\r\n" + std::string(b) + "\r\n"; }

// Expected list text right after a login, before any titles have come; built from TCamTitles's own
// constants.
const std::string kLoggedIn = Status(TCamTitles::kLoginLine1, TCamTitles::kLoginLine2);
// Expected list text once the connection is lost; it replaces the whole list rather than adding to
// it.
const std::string kLost = Status(TCamTitles::kLostLine1, TCamTitles::kLostLine2);

class TitlesLoopbackTest : public ::testing::Test {
 protected:
  // Makes sure the process-wide Qt application exists before any Qt transport is made, because
  // PumpUntil runs its event loop.
  TitlesLoopbackTest() { testing::TestApp(); }

  // A failed Start is recorded as a test failure, but the server is still returned, so the test
  // goes on and fails at its waits.
  std::unique_ptr<TTitlesServer> StartServer(TTitlesServerAuth auth, std::string password) {
    TTitlesServerConfig config;
    config.auth = auth;
    config.password = std::move(password);
    auto server = std::make_unique<TTitlesServer>(config);
    EXPECT_TRUE(server->Start().ok());
    return server;
  }

  std::unique_ptr<TTitlesClient> MakeClient(int port) {
    // Every callback writes into the fixture's vectors, which persist across clients, so a test
    // clears them before the step it checks.
    auto client = std::make_unique<TTitlesClient>(std::make_unique<TQtTitlesTransport>(), clock);
    client->SetPort(port);
    client->OnLogin = [this](TTitlesBaseClient&) { log.push_back("login"); };
    client->OnDisconnect = [this](TTitlesBaseClient&) { log.push_back("disconnect"); };
    client->OnError = [this](TTitlesBaseClient&, int code) { log.push_back("error " + std::to_string(code)); };
    client->OnResponse = [this](TTitlesBaseClient&, TServerResponse& r) {
      responses.emplace_back(typeid(r));
      // Keeps the challenge the hello message carried, so the test can rebuild the expected digest
      // from it.
      if (auto* hello = dynamic_cast<THelloResponse*>(&r)) challenge = hello->MD5();
      // Only pongs are recorded by action id, so a ping can be matched to its answer.
      if (typeid(r) == typeid(TPongResponse)) pongs.push_back(r.ActionID());
    };
    return client;
  }

  // True once at least one recorded response has exactly this dynamic type; a derived type does
  // not match.
  bool Saw(const std::type_info& type) const {
    for (const auto& r : responses)
      if (r == std::type_index(type)) return true;
    return false;
  }

  TSystemClock clock;
  std::vector<std::string> log;
  std::vector<std::type_index> responses;
  std::vector<std::string> pongs;
  std::string challenge;
};

// Nine pairs of server and client auth modes. With a None server, Digest is accepted and
// DigestIfAsked is refused; LoginSecret with an empty challenge gives the password's digest for
// Digest and the bare password for DigestIfAsked.
TEST_F(TitlesLoopbackTest, LoginPerAuthModeIsAcceptedOrRefusedByTheServer) {
  const struct {
    TTitlesServerAuth server;
    TAuthMode client;
    const char* password;
    bool accepted;
  } cases[] = {
      {TTitlesServerAuth::Md5, TAuthMode::Digest, "pw", true},
      {TTitlesServerAuth::Md5, TAuthMode::DigestIfAsked, "pw", true},
      {TTitlesServerAuth::Md5, TAuthMode::Digest, "wrong", false},
      {TTitlesServerAuth::Md5, TAuthMode::Plain, "pw", false},
      {TTitlesServerAuth::None, TAuthMode::Digest, "pw", true},
      {TTitlesServerAuth::None, TAuthMode::DigestIfAsked, "pw", false},  // sends the password itself
      {TTitlesServerAuth::Plain, TAuthMode::Plain, "pw", true},
      {TTitlesServerAuth::Plain, TAuthMode::DigestIfAsked, "pw", true},
      {TTitlesServerAuth::Plain, TAuthMode::Digest, "pw", false},
  };
  for (const auto& c : cases) {
    // Tags every failure in this iteration with its row, printing the enums as numbers.
    SCOPED_TRACE(::testing::Message() << "server " << static_cast<int>(c.server) << ", client "
                                      << static_cast<int>(c.client) << ", " << c.password);
    // A fresh server per row starts its counters at zero, so after the row's single login exactly
    // one of accepted and refused is 1.
    auto server = StartServer(c.server, "pw");
    auto client = MakeClient(server->Port());
    client->SetAuthMode(c.client);
    client->SetPassword(c.password);
    // Cleared after MakeClient and before Connect, because the loop reuses the fixture's vectors
    // for every row.
    log.clear();
    responses.clear();
    client->Connect();
    // Waits for either verdict; waiting for the accept alone would run into the timeout on refused
    // rows.
    ASSERT_TRUE(PumpUntil([&] { return Saw(typeid(TAuthAcceptResponse)) || Saw(typeid(TAuthFailedResponse)); }));
    EXPECT_EQ(client->Authenticated(), c.accepted);
    EXPECT_EQ(Saw(typeid(TAuthAcceptResponse)), c.accepted);
    // On refusal the log stays empty: no login, no error and no disconnect by the time the verdict
    // is seen.
    EXPECT_EQ(log, c.accepted ? std::vector<std::string>{"login"} : std::vector<std::string>{});
    EXPECT_EQ(server->LoginsAccepted(), c.accepted ? 1 : 0);
    EXPECT_EQ(server->LoginsRefused(), c.accepted ? 0 : 1);
  }
}

TEST_F(TitlesLoopbackTest, TheLoginOnTheWireCarriesTheDigestOfTheChallengeAndPingsAreAnswered) {
  // A Cyrillic password checks that the digest is taken over the Windows-1251 bytes rather than
  // the UTF-8 ones.
  auto server = StartServer(TTitlesServerAuth::Md5, "пароль");
  auto client = MakeClient(server->Port());
  client->SetAuthMode(TAuthMode::Digest);
  client->SetPassword("пароль");
  client->Connect();
  ASSERT_TRUE(PumpUntil([&] { return client->Authenticated(); }));
  // The challenge must have arrived with the hello before authentication completed, and be 32
  // characters long.
  ASSERT_EQ(challenge.size(), 32u);
  // Received lists every message the server got, in order; so far only the login.
  const std::vector<std::string> received = server->Received();
  ASSERT_EQ(received.size(), 1u);
  TAttributes login;
  // The wire carries Windows-1251, so the text is converted before it is parsed into attributes.
  login.SetText(Cp1251ToUtf8(received[0]));
  // rfind from position 0 is a starts-with test: Action comes first and ActionID second.
  EXPECT_EQ(received[0].rfind("Action: Login\r\nActionID: ", 0), 0u);
  // The secret is the MD5 hex of the challenge followed by the password's Windows-1251 bytes.
  EXPECT_EQ(login.Value("Secret"), Md5Hex(challenge + Utf8ToCp1251("пароль")));
  // Every message ends with a blank line.
  EXPECT_EQ(received[0].substr(received[0].size() - 4), "\r\n\r\n");

  client->SendPing("p1");
  // The pong reaches the test through OnResponse, and its ActionID echoes the ping's id.
  ASSERT_TRUE(PumpUntil([&] { return !pongs.empty(); }));
  EXPECT_EQ(pongs[0], "p1");
  // The ping is the second message the server got, after the login.
  EXPECT_EQ(server->Received()[1], "Action: Ping\r\nActionID: p1\r\n\r\n");

  // Disconnecting logs off on the wire.
  client->Disconnect();
  // Waits on the server's side, up to ten seconds, until it has counted the logoff the client
  // sent.
  ASSERT_TRUE(server->WaitUntil([&] { return server->Logoffs() == 1; }, std::chrono::seconds(10)));
}

TEST_F(TitlesLoopbackTest, ARefusedConnectionIsAnErrorThenLostAndAPeerCloseIsLostOnly) {
  // Nothing listens on this port, so the connect is refused.
  const int closedPort = testing::TChildProcess::FreeLoopbackPort();
  auto client = MakeClient(closedPort);
  client->Connect();
  ASSERT_TRUE(PumpUntil([&] { return !log.empty() && log.back() == "disconnect"; }));
  // A refused connect reports errno ECONNREFUSED through OnError, and only then OnDisconnect.
  EXPECT_EQ(log, (std::vector<std::string>{"error " + std::to_string(ECONNREFUSED), "disconnect"}));

  // The same client object is pointed at a new port and connects again after the failure.
  auto server = StartServer(TTitlesServerAuth::Md5, "");
  client->SetAuthMode(TAuthMode::Digest);
  client->SetPort(server->Port());
  client->Connect();
  ASSERT_TRUE(PumpUntil([&] { return client->Authenticated(); }));
  log.clear();
  // A close by the server, unlike a refused connect, logs only the disconnect and no error.
  server->CloseClients();
  ASSERT_TRUE(PumpUntil([&] { return !client->Connected(); }));
  EXPECT_EQ(log, (std::vector<std::string>{"disconnect"}));
  // Losing the connection also clears the authenticated state.
  EXPECT_FALSE(client->Authenticated());
}

class CamTitlesLoopbackTest : public TitlesLoopbackTest {
 protected:
  CamTitlesLoopbackTest() {
    // Members are built before this body runs, so titles and the recording control already exist;
    // only the server is started here and its port handed to titles.
    server = StartServer(TTitlesServerAuth::Md5, "pw");
    titles.SetTitlesServerPort(server->Port());
    titles.SetTitlesServerPass("pw");
    titles.SetTitlesChannelID(1);
  }

  // The caption the open scene writes with its frames.
  std::string SceneCaption() const {
    // Metadata is taken at the current time and converted from Windows-1251; only the text between
    // the first Caption tags is returned.
    const std::string metadata = Cp1251ToUtf8(control.Scene()->Metadata(clock.Now()));
    const std::size_t open = metadata.find("<Caption>");
    const std::size_t close = metadata.find("</Caption>");
    // "(none)" makes a missing caption readable in a failure message.
    if (open == std::string::npos || close == std::string::npos) return "(none)";
    // 9 is the length of "<Caption>", so the substring starts just after the opening tag and ends
    // before the closing one.
    return metadata.substr(open + 9, close - open - 9);
  }

  void OpenScene() {
    // A 100-byte buffer with JPEG start and end markers in its first and last two bytes; one Step
    // with it must open a scene.
    std::vector<std::uint8_t> frame(100, 0x55);
    frame[0] = 0xFF;
    frame[1] = 0xD8;
    frame[98] = 0xFF;
    frame[99] = 0xD9;
    control.SetEnableRecording(true);
    control.SetRecordTitles(true);
    control.Step(frame.data(), static_cast<std::int32_t>(frame.size()), false, 1, false, 0);
    ASSERT_NE(control.Scene(), nullptr);
  }

  std::unique_ptr<TTitlesServer> server;
  testing::TTempHome home;
  TCameraLog cameraLog{home.Path(), clock};
  TRecordingControl control{home.Path(), clock, cameraLog};
  // Declared last, so it is destroyed first, before the control it holds a pointer to.
  TCamTitles titles{clock, &control};
};

TEST_F(CamTitlesLoopbackTest, LinesOfTheCamerasChannelAreAddedAndAClearEmptiesThem) {
  titles.SetShowTitles(true);
  ASSERT_NE(titles.Client(), nullptr);
  // Switching titles on makes the client at once; the status lines appear only after the login.
  ASSERT_TRUE(PumpUntil([&] { return titles.Titles() == kLoggedIn; }));

  // Channel 2 is not the camera's, so its text is dropped; six lines are the two status lines plus
  // A, B, C and the empty text.
  server->SendTitles(2, "other channel");
  for (const char* text : {"A", "B", "C", ""}) server->SendTitles(1, text);
  ASSERT_TRUE(PumpUntil([&] { return titles.Lines().Count() == 6; }));
  // The status lines stay on top until a clear; an empty text is a line too.
  EXPECT_EQ(titles.Titles(), kLoggedIn + "A\r\nB\r\nC\r\n\r\n");

  // A clear for another channel leaves the list alone, so D becomes the seventh line, index 6.
  server->SendClear(2);
  server->SendTitles(1, "D");
  ASSERT_TRUE(PumpUntil([&] { return titles.Lines().Count() == 7; }));
  EXPECT_EQ(titles.Lines().Line(6), "D");

  // A clear for the camera's channel removes the status lines too, leaving an empty text.
  server->SendClear(1);
  ASSERT_TRUE(PumpUntil([&] { return titles.Titles().empty(); }));

  // Turning titles off ends the client and its connection.
  titles.SetShowTitles(false);
  // The client is gone at once, without pumping events; the logoff still reaches the server.
  EXPECT_EQ(titles.Client(), nullptr);
  ASSERT_TRUE(server->WaitUntil([&] { return server->Logoffs() == 1; }, std::chrono::seconds(10)));
}

TEST_F(CamTitlesLoopbackTest, StatusLinesReachOnlyScenesOpenedWhileTheyShow) {
  titles.SetShowTitles(true);
  ASSERT_TRUE(PumpUntil([&] { return titles.Titles() == kLoggedIn; }));
  // A scene opened now records the status lines.
  OpenScene();
  // A scene opened while the status lines show takes them as its caption.
  EXPECT_EQ(SceneCaption(), kLoggedIn);

  server->SendTitles(1, "Гол!");
  // Three lines: the two status lines and the title.
  ASSERT_TRUE(PumpUntil([&] { return titles.Lines().Count() == 3; }));
  EXPECT_EQ(SceneCaption(), kLoggedIn + "Гол!\r\n");

  // The connection is lost: the list shows it, the open scene keeps its
  // caption.
  server->CloseClients();
  ASSERT_TRUE(PumpUntil([&] { return titles.Titles() == kLost; }));
  // The open scene keeps its last caption; the lost-connection lines do not reach it.
  EXPECT_EQ(SceneCaption(), kLoggedIn + "Гол!\r\n");

  // Setting the text by hand reaches the open scene.
  titles.SetTitles("X\nY");
  EXPECT_EQ(titles.Titles(), "X\r\nY\r\n");
  EXPECT_EQ(SceneCaption(), "X\r\nY\r\n");
}

TEST_F(CamTitlesLoopbackTest, ServerSettingsTakeEffectWhenTitlesAreSwitchedOnAgain) {
  // A second server with Plain auth; the fixture's first server uses Md5.
  auto second = StartServer(TTitlesServerAuth::Plain, "pw");
  titles.SetShowTitles(true);
  ASSERT_TRUE(PumpUntil([&] { return server->LoginsAccepted() == 1; }));
  ASSERT_TRUE(PumpUntil([&] { return titles.Titles() == kLoggedIn; }));

  // A running client keeps its server.
  titles.SetTitlesServerPort(second->Port());
  // Neither the new port nor the plain password changes the client already running.
  titles.SetTitlesServerSafePass(false);
  EXPECT_EQ(titles.Client()->Port(), server->Port());
  EXPECT_EQ(titles.Client()->AuthMode(), TAuthMode::Digest);

  titles.SetShowTitles(false);
  // Off and on makes a new client that reads the current settings.
  titles.SetShowTitles(true);
  EXPECT_EQ(titles.Client()->Port(), second->Port());
  EXPECT_EQ(titles.Client()->AuthMode(), TAuthMode::Plain);
  // The Plain server accepting the login shows the secret was sent in plain form.
  ASSERT_TRUE(PumpUntil([&] { return second->LoginsAccepted() == 1; }));
  // Without the safe password the password travels as it is.
  const std::vector<std::string> received = second->Received();
  ASSERT_FALSE(received.empty());
  EXPECT_NE(received[0].find("\r\nSecret: pw\r\n"), std::string::npos) << received[0];
}

TEST_F(CamTitlesLoopbackTest, AServerThatIsNotThereShowsTheConnectionLost) {
  // Nothing listens on that port, so the connect is refused and the list shows the lost lines.
  titles.SetTitlesServerPort(testing::TChildProcess::FreeLoopbackPort());
  titles.SetShowTitles(true);
  ASSERT_TRUE(PumpUntil([&] { return titles.Titles() == kLost; }));
  // A host that is no address fails before any connection is under way.
  titles.SetShowTitles(false);
  // Not an IP address: switching on shows the error lines at once, without pumping events.
  titles.SetTitlesServerIP("titles.example");
  titles.SetShowTitles(true);
  EXPECT_EQ(titles.Titles(), Status(TCamTitles::kErrorLine1, TCamTitles::kErrorLine2));
}

// Runs the server as a separate program, found through NORVISTA_TITLES_SERVER, with a script that
// waits for a login, then sends titles for channels 4 and 5 with a pause between the two for
// channel 5.
TEST_F(TitlesLoopbackTest, TheServerProgramRunsItsScript) {
  testing::TTempHome home;
  home.WriteFile("script.txt",
                 "# titles for a camera on channel 5\n"
                 "wait-login\n"
                 "titles 4 not ours\n"
                 "titles 5 Привет\n"
                 "sleep 10\n"
                 "titles 5 second\n");
  // The test picks the port and hands it on the command line, so client and program agree without
  // reading it back.
  const int port = testing::TChildProcess::FreeLoopbackPort();
  testing::TChildProcess program({NORVISTA_TITLES_SERVER, "--port", std::to_string(port), "--auth", "md5", "--password",
                                  "pw", "--script", home / "script.txt"},
                                 home / "server.log");
  ASSERT_TRUE(program.Started());

  // Waits for the program's log to announce it listens, so the client does not connect too early.
  ASSERT_TRUE(testing::WaitFor([&] {
    return testing::ReadWholeFile(home / "server.log").find("listening on") != std::string::npos;
  })) << testing::ReadWholeFile(home / "server.log");
  // Made without a recording control; only the list is checked.
  TCamTitles titles(clock);
  titles.SetTitlesServerPort(port);
  titles.SetTitlesServerPass("pw");
  titles.SetTitlesChannelID(5);
  titles.SetShowTitles(true);
  // Four lines: the two status lines and the two channel-5 titles; the channel-4 text is dropped.
  ASSERT_TRUE(PumpUntil([&] { return titles.Lines().Count() == 4; }))
      << titles.Titles() << testing::ReadWholeFile(home / "server.log");
  EXPECT_EQ(titles.Titles(), kLoggedIn + "Привет\r\nsecond\r\n");
  titles.SetShowTitles(false);

  program.Terminate();
  ASSERT_TRUE(program.WaitExit(std::chrono::seconds(10)));
  const std::string output = testing::ReadWholeFile(home / "server.log");
  EXPECT_NE(output.find("listening on 127.0.0.1:" + std::to_string(port)), std::string::npos) << output;
  EXPECT_NE(output.find("login accepted for root"), std::string::npos) << output;
  // The password, given on the command line, must not appear anywhere in the program's log.
  EXPECT_EQ(output.find("pw"), std::string::npos) << "the password must not be printed: " << output;
}

}  // namespace
}  // namespace norvista
