// The rules of the camera properties dialog without its window: the checks
// of "ОK" on typed values (message, tab, field; the recording folder made on
// Yes), and the steps that put an edited camera on disk, on real files in a
// temporary program folder: the file under the new name, the old file, the
// old archive folder, and a save that fails on a full disk.
#include "recorder/app/dialogs/CamPropRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "common/Clock.h"
#include "common/FileReplacement.h"
#include "recorder/camera/IPCam2.h"
#include "tests/dialogs/DialogsTestSupport.h"
#include "tests/support/TempHome.h"

namespace norvista {
namespace {

namespace fs = std::filesystem;
using testing::ReadWholeFile;
using testing::TTempHome;

TCamPropEntry GoodEntry(const TTempHome& home) {
  TCamPropEntry e;
  e.name = "Cam1";
  e.host = "10.0.0.1";
  e.port = "80";
  e.path = "/video.mjpg";
  e.imageTimeOut = "10000";
  e.proxyHost = "";
  e.proxyPort = "none";
  e.recordDir = home / "storage";
  return e;
}

TEST(CamPropRules, ChecksAnswerTheFirstFailureWithItsTabAndField) {
  TTempHome home;
  home.WriteFile("cfg/IPCams/Cam1.cam", "[General]\r\n");
  home.WriteFile("cfg/IPCams/Other.cam", "[General]\r\n");
  home.WriteFile("a-file", "");
  fs::create_directories(home / "storage");
  using enum TCamPropField;
  const auto connection = TCamPropTab::Connection;
  const auto recording = TCamPropTab::Recording;
  struct TCase {
    const char* what;
    std::function<void(TCamPropEntry&)> change;
    const char* message;  // empty: all checks pass
    TCamPropTab tab;
    TCamPropField field;
  };
  const auto proxy = [](const char* host, const char* port) {
    return [=](TCamPropEntry& e) {
      e.useProxy = true;
      e.proxyHost = host;
      e.proxyPort = port;
    };
  };
  const TCase cases[] = {
      {"all good", [](TCamPropEntry&) {}, "", connection, Name},
      {"empty name", [](TCamPropEntry& e) { e.name = "  "; }, "Необходимо указать имя камеры!", connection, Name},
      {"name of another camera's file", [](TCamPropEntry& e) { e.name = " Other "; },
       "Камера с таким именем уже существует! Задайте другое имя.", connection, Name},
      {"name of a running camera", [](TCamPropEntry& e) { e.name = "Busy"; },
       "Камера с таким именем уже существует! Задайте другое имя.", connection, Name},
      // Its own file is no other camera's.
      {"unchanged name", [](TCamPropEntry& e) { e.name = " Cam1"; }, "", connection, Name},
      {"empty host", [](TCamPropEntry& e) { e.host = " "; }, "Необходимо указать IP-адрес или имя хоста!", connection,
       Host},
      {"empty port", [](TCamPropEntry& e) { e.port = " "; }, "Не указан порт!", connection, Port},
      {"port with a blank inside", [](TCamPropEntry& e) { e.port = "8 0"; }, "Порт должен быть целым числом!",
       connection, Port},
      {"port 0", [](TCamPropEntry& e) { e.port = "0"; }, "Порт должен быть целым числом от 1 до 65535!", connection,
       Port},
      {"port 65535", [](TCamPropEntry& e) { e.port = "65535"; }, "", connection, Name},
      {"port 65536", [](TCamPropEntry& e) { e.port = "65536"; }, "Порт должен быть целым числом от 1 до 65535!",
       connection, Port},
      {"empty URI", [](TCamPropEntry& e) { e.path = " "; }, "Не указан URI или указан неверный URI!", connection, Path},
      {"empty time-out", [](TCamPropEntry& e) { e.imageTimeOut = ""; }, "Не указан таймаут!", connection, ImageTimeOut},
      {"time-out not a number", [](TCamPropEntry& e) { e.imageTimeOut = "1e4"; }, "Таймаут должен быть целым числом!",
       connection, ImageTimeOut},
      {"time-out 999", [](TCamPropEntry& e) { e.imageTimeOut = "999"; },
       "Таймаут должен быть целым числом от 1000 до 120000!", connection, ImageTimeOut},
      {"time-out 1000", [](TCamPropEntry& e) { e.imageTimeOut = "1000"; }, "", connection, Name},
      {"time-out 120000", [](TCamPropEntry& e) { e.imageTimeOut = "120000"; }, "", connection, Name},
      {"time-out 120001", [](TCamPropEntry& e) { e.imageTimeOut = "120001"; },
       "Таймаут должен быть целым числом от 1000 до 120000!", connection, ImageTimeOut},
      {"proxy off, its fields unchecked", [](TCamPropEntry& e) { e.proxyPort = "x"; }, "", connection, Name},
      {"proxy without host", proxy(" ", "3128"), "Необходимо указать IP-адрес или имя хоста Proxy!", connection,
       ProxyHost},
      {"proxy port empty", proxy("proxy", ""), "Не указан порт Proxy!", connection, ProxyPort},
      {"proxy port not a number", proxy("proxy", "x"), "Порт Proxy должен быть целым числом!", connection, ProxyPort},
      {"proxy port 65536", proxy("proxy", "65536"), "Порт Proxy должен быть целым числом от 1 до 65535!", connection,
       ProxyPort},
      {"proxy all good", proxy("proxy", "3128"), "", connection, Name},
      // RTSP does not go through the proxy: its fields are not checked.
      {"proxy on for an RTSP camera",
       [&](TCamPropEntry& e) {
         proxy(" ", "x")(e);
         e.protocol = TCamProtocol::RTSP;
       },
       "", connection, Name},
      {"no recording folder", [](TCamPropEntry& e) { e.recordDir = " // "; },
       "Необходимо указать имя папки для записи!", recording, RecordDir},
      {"folder with a trailing separator", [&](TCamPropEntry& e) { e.recordDir = home / "storage/"; }, "", connection,
       Name},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TCamPropEntry entry = GoodEntry(home);
    c.change(entry);
    std::vector<std::string> questions;
    const TCamPropContext context{"Cam1", home.Path(), [](const std::string& name) { return name == "Busy"; },
                                  [&](const std::string& q) {
                                    questions.push_back(q);
                                    return false;
                                  }};
    const TCamPropVerdict verdict = CheckCamProp(entry, context);
    EXPECT_EQ(verdict.message, c.message);
    if (!verdict.ok()) {
      EXPECT_EQ(verdict.tab, c.tab);
      EXPECT_EQ(verdict.field, c.field);
    }
    EXPECT_TRUE(questions.empty());
  }
}

// Switching the protocol swaps the usual ports and leaves a port the user
// chose alone.
TEST(CamPropRules, ThePortFollowsTheProtocolOnlyFromItsUsualValue) {
  constexpr auto http = TCamProtocol::HTTP;
  constexpr auto rtsp = TCamProtocol::RTSP;
  struct TCase {
    const char* typed;
    TCamProtocol from;
    TCamProtocol to;
    const char* port;
  };
  const TCase cases[] = {
      {"80", http, rtsp, "554"},    {" 80 ", http, rtsp, "554"},  {"554", rtsp, http, "80"},
      {"8080", http, rtsp, "8080"}, {"8554", rtsp, http, "8554"}, {"554", http, rtsp, "554"},
      {"80", rtsp, http, "80"},     {"80", http, http, "80"},     {"", http, rtsp, ""},
      {"8 0", http, rtsp, "8 0"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " " + CamProtocolName(c.from) + "->" + CamProtocolName(c.to));
    EXPECT_EQ(PortForProtocol(c.typed, c.from, c.to), c.port);
  }
}

// A recording folder that is not there: the user is asked whether to make
// it; No, or a path that cannot be made, fails on the recording tab.
TEST(CamPropRules, AMissingRecordingFolderIsMadeOnlyOnYes) {
  TTempHome home;
  home.WriteFile("a-file", "");
  struct TCase {
    const char* what;
    std::string folder;
    bool answer;
    const char* message;
  };
  const TCase cases[] = {
      {"answered No", home / "new/deep", false, "Необходимо указать существующую папку!"},
      {"answered Yes", home / "new/deep", true, ""},
      {"cannot be made", home / "a-file/deep", true, "Не удалось создать папку!"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home / "new");
    TCamPropEntry entry = GoodEntry(home);
    entry.recordDir = c.folder + "/";
    std::vector<std::string> questions;
    const TCamPropContext context{"Cam1", home.Path(), {}, [&](const std::string& q) {
                                    questions.push_back(q);
                                    return c.answer;
                                  }};
    const TCamPropVerdict verdict = CheckCamProp(entry, context);
    EXPECT_EQ(verdict.message, c.message);
    EXPECT_EQ(questions, std::vector<std::string>{kCreateRecordFolderQuestion});
    EXPECT_EQ(fs::is_directory(c.folder), verdict.ok());
    if (!verdict.ok()) {
      EXPECT_EQ(verdict.tab, TCamPropTab::Recording);
      EXPECT_EQ(verdict.field, TCamPropField::RecordDir);
    }
  }
}

class CamPropStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestApp<QApplication>();
    camera = std::make_unique<TIPCam2>(home.Path(), clock);
    camera->SetCamName("Cam1");
    camera->SetRecordDir(home / "storage");
    home.WriteFile("storage/Cam1/2024-01-01/scene.dat", "frames");
    ASSERT_TRUE(camera->SaveToFile(home / "cfg/IPCams/Cam1.cam").ok());
    oldFile = ReadWholeFile(home / "cfg/IPCams/Cam1.cam");
  }

  std::vector<std::string> CameraFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home / "cfg/IPCams")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TTempHome home;
  TSystemClock clock;
  std::unique_ptr<TIPCam2> camera;
  std::string oldFile;
};

// The file follows the name; the old archive is offered for deletion when
// the archive moved, and deleted only on Yes. Scenes never move.
TEST_F(CamPropStoreTest, TheFileFollowsTheNameAndTheOldArchiveGoesOnlyOnYes) {
  struct TCase {
    const char* what;
    const char* name;
    const char* dir;  // below the program folder
    bool answer;
    std::vector<std::string> files;
    bool asked;
    bool oldArchiveKept;
  };
  const TCase cases[] = {
      {"nothing moved", "Cam1", "storage", true, {"Cam1.cam"}, false, true},
      {"renamed, Yes", "Cam2", "storage", true, {"Cam2.cam"}, true, false},
      {"renamed, No", "Cam2", "storage", false, {"Cam2.cam"}, true, true},
      {"other folder, Yes", "Cam1", "elsewhere", true, {"Cam1.cam"}, true, false},
      {"into the old archive, never offered", "Cam1", "storage/Cam1", true, {"Cam1.cam"}, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    camera->SetCamName(c.name);
    camera->SetRecordDir(home / c.dir);
    std::vector<std::string> questions;
    const TStatus status = StoreCameraFiles(*camera, home.Path(), "Cam1", home / "storage", [&](const std::string& q) {
      questions.push_back(q);
      return c.answer;
    });
    ASSERT_TRUE(status.ok()) << status.Message();
    EXPECT_EQ(CameraFiles(), c.files);
    EXPECT_EQ(testing::IniValue(home / ("cfg/IPCams/" + c.files[0]), "General", "CamName"), c.name);
    EXPECT_EQ(questions.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(questions[0], OldArchiveQuestion(home / "storage", "Cam1", home / c.dir, c.name));
    }
    EXPECT_EQ(fs::exists(home / "storage/Cam1/2024-01-01/scene.dat"), c.oldArchiveKept);
    if (c.asked) {
      EXPECT_FALSE(fs::exists(home / (std::string(c.dir) + "/" + c.name)));
    }
    fs::remove_all(home / "cfg");
    fs::remove_all(home / "storage");
  }
}

// A camera loaded from a file whose name is not safe ("127.0.0.5.cam" holds
// the camera "127_0_0_5") keeps one file after a save, whether its name
// stays or changes: the old file would otherwise come back as a second
// camera at the next start.
TEST_F(CamPropStoreTest, ACameraFromADottedFileKeepsOneFile) {
  for (const char* name : {"127_0_0_5", "Gate"}) {
    SCOPED_TRACE(name);
    fs::remove_all(home / "cfg");
    camera->SetCamName("127.0.0.5");
    ASSERT_EQ(camera->CamName(), "127_0_0_5");
    ASSERT_TRUE(camera->SaveToFile(home / "cfg/IPCams/127.0.0.5.cam").ok());
    home.WriteFile("cfg/IPCams/.127.0.0.5.cam", "a copy put aside");
    camera->SetCamName(name);
    const TStatus status =
        StoreCameraFiles(*camera, home.Path(), "127_0_0_5", home / "storage", [](const std::string&) { return false; });
    ASSERT_TRUE(status.ok()) << status.Message();
    EXPECT_EQ(CameraFiles(), (std::vector<std::string>{".127.0.0.5.cam", std::string(name) + ".cam"}));
  }
}

// A renamed camera takes its caption index along and leaves no folder under
// its old name. A day the new name already began keeps its own file.
TEST_F(CamPropStoreTest, TheCaptionIndexFollowsTheName) {
  struct TCase {
    const char* what;
    bool newDayBegun;
  };
  const TCase cases[] = {{"the new name has no index", false}, {"the new name began a day", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // Its own pass would take these days away: they have no scenes.
    camera->SceneRemover().Stop();
    home.WriteFile("captions/Cam1/2024-01-01.txt", "old 1\n");
    home.WriteFile("captions/Cam1/2024-01-02.txt", "old 2\n");
    if (c.newDayBegun) home.WriteFile("captions/Cam2/2024-01-02.txt", "new 2\n");
    camera->SetCamName("Cam2");
    EXPECT_EQ(camera->SceneRemover().CaptionFolder(), home / "captions/Cam2");
    const TStatus status =
        StoreCameraFiles(*camera, home.Path(), "Cam1", home / "storage", [](const std::string&) { return false; });
    ASSERT_TRUE(status.ok()) << status.Message();
    EXPECT_FALSE(fs::exists(home / "captions/Cam1"));
    EXPECT_EQ(ReadWholeFile(home / "captions/Cam2/2024-01-01.txt"), "old 1\n");
    EXPECT_EQ(ReadWholeFile(home / "captions/Cam2/2024-01-02.txt"), c.newDayBegun ? "new 2\n" : "old 2\n");
    fs::remove_all(home / "cfg");
    fs::remove_all(home / "storage");
    fs::remove_all(home / "captions");
  }
}

// A save that runs out of room, at once or part of the way: the failure is
// answered, the old file stays as it was, nothing else is left in the
// folder, and nothing is asked or deleted.
TEST_F(CamPropStoreTest, AFailedSaveKeepsTheOldFileAndAsksNothing) {
  for (const std::int64_t room : {std::int64_t{0}, std::int64_t{4096}}) {
    for (const char* name : {"Cam1", "Cam2"}) {
      SCOPED_TRACE(std::string(name) + " with room for " + std::to_string(room) + " bytes");
      camera->SetCamName(name);
      camera->SetRecordDir(home / "elsewhere");
      int asked = 0;
      TStatus status;
      {
        TSettingsDiskBudget disk(room);
        status = StoreCameraFiles(*camera, home.Path(), "Cam1", home / "storage", [&](const std::string&) {
          ++asked;
          return true;
        });
      }
      EXPECT_FALSE(status.ok());
      EXPECT_NE(status.Message().find("No space left on device"), std::string::npos) << status.Message();
      EXPECT_EQ(ReadWholeFile(home / "cfg/IPCams/Cam1.cam"), oldFile);
      EXPECT_EQ(CameraFiles(), std::vector<std::string>{"Cam1.cam"});
      EXPECT_EQ(asked, 0);
      EXPECT_TRUE(fs::exists(home / "storage/Cam1/2024-01-01/scene.dat"));
    }
  }
}

}  // namespace
}  // namespace norvista
