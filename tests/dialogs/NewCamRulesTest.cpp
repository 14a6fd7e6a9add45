// The rules of the add-camera dialog without its window: the checks of "OK"
// (message and field), where the file goes, and the file written from a
// template on real files in a temporary program folder, also when the disk
// fills up on the way.
#include "recorder/app/dialogs/NewCamRules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/FileReplacement.h"
#include "tests/dialogs/DialogsTestSupport.h"
#include "tests/support/TempHome.h"

namespace norvista {
namespace {

namespace fs = std::filesystem;
using testing::TTempHome;

TNewCamEntry GoodEntry(const TTempHome& home) {
  TNewCamEntry e;
  e.templatePath = home / "Templates/IPCams/Acme.tpl";
  e.name = " Gate ";
  e.host = " 10.0.0.5 ";
  e.port = "8080";
  e.path = "/video.mjpg";
  e.userName = " op ";
  e.password = "secret";
  return e;
}

TEST(NewCamRules, ChecksAnswerTheFirstFailureWithItsField) {
  TTempHome home;
  home.WriteFile("cfg/IPCams/Ya_rd.cam", "[General]\r\n");
  struct TCase {
    const char* what;
    std::function<void(TNewCamEntry&)> change;
    const char* message;  // empty: all checks pass
    TNewCamField field;
  };
  const TCase cases[] = {
      {"all good", [](TNewCamEntry&) {}, "", TNewCamField::None},
      {"no model, all else filled", [](TNewCamEntry& e) { e.templatePath.clear(); },
       "Необходимо выбрать модель камеры!", TNewCamField::Model},
      {"empty name", [](TNewCamEntry& e) { e.name = "  "; }, "Необходимо указать имя камеры!", TNewCamField::Name},
      // Named as its file would be named.
      {"name of an existing file", [](TNewCamEntry& e) { e.name = " Ya:rd "; },
       "Камера с именем \"Ya:rd\" уже существует! Задайте другое имя.", TNewCamField::None},
      {"empty address", [](TNewCamEntry& e) { e.host = " "; }, "Необходимо указать IP-адрес камеры или имя узла!",
       TNewCamField::Host},
      {"port with a blank inside", [](TNewCamEntry& e) { e.port = "80 8"; }, "Порт должен быть целым числом!",
       TNewCamField::Port},
      {"empty port", [](TNewCamEntry& e) { e.port = ""; }, "Порт должен быть целым числом!", TNewCamField::Port},
  };
  const std::string target = NewCamTargetFolder("", home.Path());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TNewCamEntry entry = GoodEntry(home);
    c.change(entry);
    const TNewCamVerdict verdict = CheckNewCam(entry, target);
    EXPECT_EQ(verdict.message, c.message);
    EXPECT_EQ(verdict.field, c.field);
  }
}

TEST(NewCamRules, TheFileGoesIntoAnExistingChosenFolderOrTheCameraFolder) {
  TTempHome home;
  fs::create_directories(home / "chosen");
  EXPECT_EQ(NewCamTargetFolder(home / "chosen", home.Path()), home / "chosen");
  EXPECT_EQ(NewCamTargetFolder(home / "missing", home.Path()), home / "cfg/IPCams");
  EXPECT_EQ(NewCamTargetFolder("", home.Path()), home / "cfg/IPCams");
}

// The template with the entered values over it, or, when the disk fills up
// at once or on the way, a failure and no file at all.
TEST(NewCamRules, TheNewFileIsWrittenWholeOrNotAtAll) {
  struct TCase {
    const char* what;
    std::int64_t room;  // < 0: the whole disk
    bool written;
  };
  const TCase cases[] = {
      {"room enough", -1, true},
      {"no room at all", 0, false},
      {"room for part of it", 3000, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TestApp<QApplication>();
    TTempHome home;
    home.WriteFile("Templates/IPCams/Acme.tpl", "[Connection]\r\nFramePause=40\r\n[Control]\r\nMoveUpCommand=/up\r\n");
    TSystemClock clock;
    std::string file;
    TStatus status;
    {
      std::unique_ptr<TSettingsDiskBudget> disk;
      if (c.room >= 0) disk = std::make_unique<TSettingsDiskBudget>(c.room);
      status = WriteNewCamera(GoodEntry(home), home / "cfg/IPCams", home.Path(), clock, file);
    }
    EXPECT_EQ(file, home / "cfg/IPCams/Gate.cam");
    EXPECT_EQ(status.ok(), c.written) << status.Message();
    EXPECT_EQ(fs::exists(file), c.written);
    if (c.written) {
      EXPECT_EQ(testing::IniValue(file, "Connection", "FramePause"), "40");
      EXPECT_EQ(testing::IniValue(file, "Control", "MoveUpCommand"), "/up");
      EXPECT_EQ(testing::IniValue(file, "Connection", "Host"), "10.0.0.5");
      EXPECT_EQ(testing::IniValue(file, "Connection", "Port"), "8080");
      EXPECT_EQ(testing::IniValue(file, "Connection", "Username"), "op");
    } else {
      EXPECT_TRUE(fs::is_empty(home / "cfg/IPCams"));
    }
  }
}

}  // namespace
}  // namespace norvista
