// The add-camera dialog over a template tree in a temporary program folder:
// the model menu (groups, ".tpl" files only, photo folders left out), choosing
// a model (edits and photo), the checks of "OK", and the settings file
// written from the template with the entered values laid over it. Also the
// templates delivered with the program, and a camera taken from one of them
// through both dialogs to its file on disk.
#include "recorder/app/dialogs/NewCamForm.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "common/Clock.h"
#include "common/Codepage.h"
#include "common/FileReplacement.h"
#include "recorder/app/dialogs/CamPropForm.h"
#include "recorder/app/dialogs/ModelTemplates.h"
#include "recorder/camera/IPCam2.h"
#include "tests/dialogs/DialogsTestSupport.h"
#include "tests/support/TempHome.h"

namespace norvista {
namespace {

namespace fs = std::filesystem;
using testing::IniValue;

constexpr const char* kAcmeTemplate =
    "[General]\r\nDescription=Купольная камера\r\n"
    "[Connection]\r\nPort=8080\r\nPath=/acme/video.mjpg\r\nUsername=operator\r\nFramePause=40\r\n"
    "[Control]\r\nMoveUpCommand=/ptz?up\r\nMoveUpStopCommand=/ptz?stop\r\nPreset3Command=/ptz?preset=3\r\n";

// Captions and kinds of a menu's entries, in order; a group's entries follow
// in brackets.
std::string MenuText(const QMenu* menu) {
  std::string out;
  for (const QAction* a : menu->actions()) {
    const QVariantList data = a->data().toList();
    if (!out.empty()) out += ", ";
    out += a->text().toStdString() + ":" + (data.size() == 2 ? data[0].toString().toStdString() : "?");
    if (a->menu() != nullptr) out += " [" + MenuText(a->menu()) + "]";
  }
  return out;
}

QAction* FindAction(const QMenu* menu, const QString& caption) {
  for (QAction* a : menu->actions()) {
    if (a->menu() != nullptr) {
      if (QAction* found = FindAction(a->menu(), caption)) return found;
    } else if (a->text() == caption) {
      return a;
    }
  }
  return nullptr;
}

void WritePhoto(const std::string& path, QColor color) {
  fs::create_directories(fs::path(path).parent_path());
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(color);
  ASSERT_TRUE(picture.save(QString::fromStdString(path), "JPEG"));
}

class NewCamFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestApp<QApplication>();
    home.WriteFile("Templates/IPCams/Acme/Acme Dome.tpl", Utf8ToCp1251(kAcmeTemplate));
    home.WriteFile("Templates/IPCams/Acme/Acme Bare.tpl", "[General]\r\n");
    home.WriteFile("Templates/IPCams/Acme/LOUD.TPL", "[General]\r\n");
    home.WriteFile("Templates/IPCams/Acme/readme.txt", "notes");
    home.WriteFile("Templates/IPCams/Acme/Images/Inside.tpl", "[General]\r\n");
    home.WriteFile("Templates/IPCams/Vendor.Inc/Box.v2.tpl", "[General]\r\n");
    home.WriteFile("Templates/IPCams/.hidden/Secret.tpl", "[General]\r\n");
    home.WriteFile("Templates/IPCams/images/Top.tpl", "[General]\r\n");
    fs::create_directories(home / "Templates/IPCams/Empty");
    WritePhoto(home / "Templates/IPCams/Acme/Images/Acme Dome.jpg", Qt::red);
  }

  // `programDir` is where the program file is; the program folder itself
  // unless given.
  void Open(const std::string& programDir = {}) {
    dialog = std::make_unique<TfrmNewCam>(home.Path(), clock, asker);
    dialog->SetProgramDir(programDir.empty() ? home.Path() : programDir);
    dialog->show();
  }

  void Choose(const char* caption) {
    dialog->RebuildModelMenu();
    QAction* action = FindAction(dialog->ModelMenu(), caption);
    ASSERT_NE(action, nullptr) << caption;
    action->trigger();
  }

  void ClickOk() const { QTest::mouseClick(dialog->OkButton(), Qt::LeftButton); }

  testing::TTempHome home;
  TSystemClock clock;
  TScriptedAsker asker;
  std::unique_ptr<TfrmNewCam> dialog;
};

TEST_F(NewCamFormTest, TheModelMenuListsGroupsAndTemplatesOnly) {
  Open();
  QTest::mouseClick(dialog->ModelButton(), Qt::LeftButton);
  EXPECT_TRUE(dialog->ModelMenu()->isVisible());
  EXPECT_TRUE(dialog->ModelButton()->isDown());
  // Capitals ".TPL", other files, "images" in any case and hidden entries
  // are left out; a group keeps the part of its name before the last full
  // stop, as a template does.
  EXPECT_EQ(MenuText(dialog->ModelMenu()), "Acme:1 [Acme Bare:2, Acme Dome:2], Empty:1 [], Vendor:1 [Box.v2:2]");
  const QAction* dome = FindAction(dialog->ModelMenu(), "Acme Dome");
  ASSERT_NE(dome, nullptr);
  EXPECT_EQ(dome->data().toList()[1].toString().toStdString(), home / "Templates/IPCams/Acme/Acme Dome.tpl");
  dialog->ModelMenu()->close();
  EXPECT_FALSE(dialog->ModelButton()->isDown());
}

TEST_F(NewCamFormTest, AMissingTemplateFolderGivesAnEmptyMenu) {
  fs::remove_all(home / "Templates");
  Open();
  dialog->RebuildModelMenu();
  EXPECT_TRUE(dialog->ModelMenu()->actions().isEmpty());
}

// A program folder given apart from the program (--home, NORVISTA_HOME, the
// demo) has no templates of its own: the menu lists those delivered beside
// the program file, or in the data folder of an installed program, and any
// the program folder holds besides.
TEST_F(NewCamFormTest, TemplatesBesideTheProgramAndInItsDataFolderAreListed) {
  struct TCase {
    const char* name;
    const char* programDir;  // below `install`
    const char* templates;   // below `install`
    const char* menu;
  };
  const TCase cases[] = {
      {"beside the program", "build/app", "build/app/Templates/IPCams/Maker/Cam.tpl",
       "Acme:1 [Acme Bare:2, Acme Dome:2], Empty:1 [], Maker:1 [Cam:2], Vendor:1 [Box.v2:2]"},
      {"installed data folder", "usr/bin", "usr/share/norvista/Templates/IPCams/Maker/Cam.tpl",
       "Acme:1 [Acme Bare:2, Acme Dome:2], Empty:1 [], Maker:1 [Cam:2], Vendor:1 [Box.v2:2]"},
      // A group of the same name takes the entries of both; the program
      // folder's own copy of a template wins.
      {"same group in both", "bin", "bin/Templates/IPCams/Acme/Acme Zoom.tpl",
       "Acme:1 [Acme Bare:2, Acme Dome:2, Acme Zoom:2], Empty:1 [], Vendor:1 [Box.v2:2]"},
      {"same template in both", "bin", "bin/Templates/IPCams/Acme/Acme Dome.tpl",
       "Acme:1 [Acme Bare:2, Acme Dome:2], Empty:1 [], Vendor:1 [Box.v2:2]"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TTempHome install;
    install.WriteFile(c.templates, "[Connection]\r\nPort=81\r\n");
    fs::create_directories(install / c.programDir);
    Open(install / c.programDir);
    QTest::mouseClick(dialog->ModelButton(), Qt::LeftButton);
    EXPECT_EQ(MenuText(dialog->ModelMenu()), c.menu);
    EXPECT_EQ(FindAction(dialog->ModelMenu(), "Acme Dome")->data().toList()[1].toString().toStdString(),
              home / "Templates/IPCams/Acme/Acme Dome.tpl");
    dialog->ModelMenu()->close();
  }
  // Only the program's own templates: a camera can be added from them.
  fs::remove_all(home / "Templates");
  testing::TTempHome install;
  install.WriteFile("bin/Templates/IPCams/Maker/Cam.tpl", "[Connection]\r\nPort=81\r\n");
  Open(install / "bin");
  Choose("Cam");
  EXPECT_EQ(dialog->PortEdit()->text(), "81");
  dialog->NameEdit()->setText("Gate");
  ClickOk();
  EXPECT_EQ(dialog->result(), QDialog::Accepted) << (asker.calls.empty() ? "" : asker.calls[0].text.toStdString());
  EXPECT_EQ(dialog->CamFile(), home / "cfg/IPCams/Gate.cam");
}

// Templates that appear while the dialog is open show at the next opening,
// also after the menu once opened empty.
TEST_F(NewCamFormTest, TheMenuIsRebuiltAtEachOpening) {
  fs::remove_all(home / "Templates");
  Open();
  QTest::mouseClick(dialog->ModelButton(), Qt::LeftButton);
  EXPECT_TRUE(dialog->ModelMenu()->actions().isEmpty());
  QApplication::processEvents();
  EXPECT_FALSE(dialog->ModelMenu()->isVisible());
  EXPECT_FALSE(dialog->ModelButton()->isDown());

  home.WriteFile("Templates/IPCams/Maker/Cam.tpl", "[General]\r\n");
  QTest::mouseClick(dialog->ModelButton(), Qt::LeftButton);
  EXPECT_TRUE(dialog->ModelMenu()->isVisible());
  EXPECT_EQ(MenuText(dialog->ModelMenu()), "Maker:1 [Cam:2]");
  dialog->ModelMenu()->close();
  EXPECT_FALSE(dialog->ModelButton()->isDown());
}

TEST_F(NewCamFormTest, ShowingPutsTheDefaultsIn) {
  Open();
  EXPECT_EQ(dialog->windowTitle(), "Добавление камеры");
  EXPECT_EQ(dialog->ModelButton()->text(), "Выберите модель камеры   ");
  EXPECT_EQ(dialog->NameEdit()->text(), "Новая камера");
  EXPECT_EQ(dialog->HostEdit()->text(), "192.168.0.20");
  EXPECT_EQ(dialog->PortEdit()->text(), "80");
  EXPECT_EQ(dialog->UserNameEdit()->text(), "admin");
  EXPECT_TRUE(dialog->PasswordEdit()->text().isEmpty());
  EXPECT_TRUE(dialog->PathEdit()->text().isEmpty());
  EXPECT_EQ(dialog->ProtocolBox()->currentText(), "HTTP");
  EXPECT_EQ(dialog->TransportBox()->currentText(), "TCP");
  EXPECT_FALSE(dialog->TransportBox()->isEnabled());
  EXPECT_FALSE(dialog->DetectPathEdit()->isEnabled());
  EXPECT_TRUE(dialog->DetectPathEdit()->text().isEmpty());
  dialog->NameEdit()->clear();
  QTest::keyClicks(dialog->NameEdit(), "Gate.1: \"North\"");
  EXPECT_EQ(dialog->NameEdit()->text(), "Gate1 North");
  dialog->PortEdit()->clear();
  QTest::keyClicks(dialog->PortEdit(), "80x801");
  EXPECT_EQ(dialog->PortEdit()->text(), "80801");
}

TEST_F(NewCamFormTest, ChoosingAModelFillsTheEditsAndShowsItsPhoto) {
  Open();
  Choose("Acme Dome");
  EXPECT_EQ(dialog->TemplatePath(), home / "Templates/IPCams/Acme/Acme Dome.tpl");
  EXPECT_EQ(dialog->PathEdit()->text(), "/acme/video.mjpg");
  EXPECT_EQ(dialog->PortEdit()->text(), "8080");
  EXPECT_EQ(dialog->UserNameEdit()->text(), "operator");
  EXPECT_EQ(dialog->ModelButton()->text(), "Acme Dome");
  const QPixmap photo = dialog->PhotoBox()->pixmap();
  ASSERT_FALSE(photo.isNull());
  EXPECT_EQ(photo.size(), QSize(40, 30));

  // A model without the keys and without a photo.
  Choose("Acme Bare");
  EXPECT_EQ(dialog->PathEdit()->text(), "/");
  EXPECT_EQ(dialog->PortEdit()->text(), "80");
  EXPECT_EQ(dialog->UserNameEdit()->text(), "admin");
  EXPECT_TRUE(dialog->PhotoBox()->pixmap().isNull());
}

// RTSP's own fields are open for RTSP only; the port follows the protocol
// while it holds the usual one, and a typed port stays.
TEST_F(NewCamFormTest, TheProtocolSwapsTheUsualPortAndOpensTheRtspFields) {
  Open();
  struct TStep {
    const char* typed;  // null: the port as it stands
    TCamProtocol protocol;
    const char* port;
  };
  const TStep steps[] = {
      {nullptr, TCamProtocol::RTSP, "554"}, {nullptr, TCamProtocol::HTTP, "80"}, {"8080", TCamProtocol::RTSP, "8080"},
      {"8554", TCamProtocol::HTTP, "8554"}, {"80", TCamProtocol::RTSP, "554"},   {"554", TCamProtocol::HTTP, "80"},
      {"554", TCamProtocol::RTSP, "554"},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(std::string(step.typed != nullptr ? step.typed : "-") + " " + CamProtocolName(step.protocol));
    if (step.typed != nullptr) dialog->PortEdit()->setText(step.typed);
    dialog->ProtocolBox()->setCurrentIndex(static_cast<int>(step.protocol));
    EXPECT_EQ(dialog->PortEdit()->text(), step.port);
    const bool rtsp = step.protocol == TCamProtocol::RTSP;
    EXPECT_EQ(dialog->TransportBox()->isEnabled(), rtsp);
    EXPECT_EQ(dialog->DetectPathEdit()->isEnabled(), rtsp);
  }
}

// A minimised dialog restored from the task bar is shown again: the model
// and everything typed stay. The next opening starts from the defaults.
TEST_F(NewCamFormTest, MinimiseAndRestoreKeepWhatWasTyped) {
  Open();
  Choose("Acme Dome");
  dialog->NameEdit()->setText("Gate");
  dialog->HostEdit()->setText("10.9.8.7");
  dialog->PortEdit()->setText("8181");
  dialog->PathEdit()->setText("/gate.mjpg");
  dialog->UserNameEdit()->setText("guard");
  dialog->PasswordEdit()->setText("secret");
  dialog->ProtocolBox()->setCurrentIndex(static_cast<int>(TCamProtocol::RTSP));
  dialog->TransportBox()->setCurrentIndex(static_cast<int>(TRtspTransport::UDP));
  // Typed on a Russian layout: Cyrillic letters.
  testing::TypeText(dialog->DetectPathEdit(), "/поток2");
  for (const auto& [way, again] : testing::ShownAgainWays(dialog.get())) {
    SCOPED_TRACE(way);
    again();
    EXPECT_EQ(dialog->TemplatePath(), home / "Templates/IPCams/Acme/Acme Dome.tpl");
    EXPECT_EQ(dialog->ModelButton()->text(), "Acme Dome");
    EXPECT_EQ(dialog->NameEdit()->text(), "Gate");
    EXPECT_EQ(dialog->HostEdit()->text(), "10.9.8.7");
    EXPECT_EQ(dialog->PortEdit()->text(), "8181");
    EXPECT_EQ(dialog->PathEdit()->text(), "/gate.mjpg");
    EXPECT_EQ(dialog->UserNameEdit()->text(), "guard");
    EXPECT_EQ(dialog->PasswordEdit()->text(), "secret");
    EXPECT_EQ(dialog->ProtocolBox()->currentText(), "RTSP");
    EXPECT_EQ(dialog->TransportBox()->currentText(), "UDP");
    EXPECT_EQ(dialog->DetectPathEdit()->text(), "/поток2");
  }
  QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
  ASSERT_FALSE(dialog->isVisible());
  dialog->show();
  EXPECT_EQ(dialog->HostEdit()->text(), "192.168.0.20");
  EXPECT_EQ(dialog->ProtocolBox()->currentText(), "HTTP");
  EXPECT_EQ(dialog->TransportBox()->currentText(), "TCP");
  EXPECT_TRUE(dialog->DetectPathEdit()->text().isEmpty());
  EXPECT_EQ(dialog->PortEdit()->text(), "80");
  EXPECT_EQ(dialog->UserNameEdit()->text(), "admin");
  EXPECT_TRUE(dialog->PasswordEdit()->text().isEmpty());
}

TEST_F(NewCamFormTest, OkChecksInOrderAndStaysOpen) {
  home.WriteFile("cfg/IPCams/Yard.cam", "[General]\r\n");
  struct TCase {
    const char* what;
    const char* model;
    const char* name;
    const char* host;
    QString message;
    std::function<QWidget*(const TfrmNewCam&)> focus;
  };
  const TCase cases[] = {
      {"no model, all filled", nullptr, "Gate", "10.0.0.1", "Необходимо выбрать модель камеры!",
       [](const TfrmNewCam& d) -> QWidget* { return d.ModelButton(); }},
      {"empty name", "Acme Dome", "  ", "10.0.0.1", "Необходимо указать имя камеры!",
       [](const TfrmNewCam& d) -> QWidget* { return d.NameEdit(); }},
      {"name of an existing camera", "Acme Dome", " Yard ", "10.0.0.1",
       "Камера с именем \"Yard\" уже существует! Задайте другое имя.", nullptr},
      {"empty address", "Acme Dome", "Gate", " ", "Необходимо указать IP-адрес камеры или имя узла!",
       [](const TfrmNewCam& d) -> QWidget* { return d.HostEdit(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    asker = TScriptedAsker();
    Open();
    if (c.model != nullptr) Choose(c.model);
    dialog->NameEdit()->setText(c.name);
    dialog->HostEdit()->setText(c.host);
    dialog->OkButton()->setFocus();
    ClickOk();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    ASSERT_EQ(asker.calls.size(), 1u);
    EXPECT_EQ(asker.calls[0].text, c.message);
    EXPECT_EQ(asker.calls[0].title, "Ошибка");
    if (c.focus) {
      EXPECT_EQ(dialog->focusWidget(), c.focus(*dialog));
    }
    EXPECT_TRUE(dialog->CamFile().empty());
  }
  EXPECT_FALSE(fs::exists(home / "cfg/IPCams/Gate.cam"));
}

TEST_F(NewCamFormTest, ThePortMustBeAWholeNumber) {
  Open();
  Choose("Acme Dome");
  dialog->PortEdit()->setText("80 8");
  ClickOk();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(asker.Errors(), std::vector<QString>{"Порт должен быть целым числом!"});
  EXPECT_FALSE(fs::exists(home / "cfg/IPCams"));
}

TEST_F(NewCamFormTest, TheNewFileHoldsTheTemplateWithTheEnteredValuesOverIt) {
  Open();
  Choose("Acme Dome");
  dialog->NameEdit()->setText(" Gate North ");
  dialog->HostEdit()->setText(" 10.0.0.5 ");
  dialog->PortEdit()->setText("8554");
  dialog->PathEdit()->setText("/custom.mjpg");
  dialog->UserNameEdit()->setText(" op2 ");
  dialog->PasswordEdit()->setText("secret");
  ClickOk();
  ASSERT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_TRUE(asker.calls.empty());
  const std::string file = home / "cfg/IPCams/Gate North.cam";
  EXPECT_EQ(dialog->CamFile(), file);
  ASSERT_TRUE(fs::is_regular_file(file));

  // The template's own settings.
  EXPECT_EQ(IniValue(file, "Control", "MoveUpCommand"), "/ptz?up");
  EXPECT_EQ(IniValue(file, "Control", "MoveUpStopCommand"), "/ptz?stop");
  EXPECT_EQ(IniValue(file, "Control", "Preset3Command"), "/ptz?preset=3");
  EXPECT_EQ(IniValue(file, "Connection", "FramePause"), "40");
  EXPECT_EQ(IniValue(file, "General", "Description"), "Купольная камера");
  // The entered values.
  EXPECT_EQ(IniValue(file, "General", "CamName"), "Gate North");
  EXPECT_EQ(IniValue(file, "Video", "Caption"), "Gate North");
  EXPECT_EQ(IniValue(file, "Connection", "Host"), "10.0.0.5");
  EXPECT_EQ(IniValue(file, "Connection", "Port"), "8554");
  EXPECT_EQ(IniValue(file, "Connection", "Path"), "/custom.mjpg");
  EXPECT_EQ(IniValue(file, "Connection", "Username"), "op2");
  EXPECT_NE(IniValue(file, "Connection", "Password"), "secret");
  TIPCam2 loaded(home.Path(), clock);
  ASSERT_TRUE(loaded.LoadFromFile(file).ok());
  EXPECT_EQ(loaded.Password(), "secret");
  EXPECT_EQ(loaded.Command("MoveUpCommand"), "/ptz?up");
}

TEST_F(NewCamFormTest, AFailedSaveIsReportedAndTheDialogStaysOpen) {
  // A file where the camera folder belongs: nothing can be written there.
  home.WriteFile("cfg", "not a folder");
  Open();
  Choose("Acme Dome");
  dialog->NameEdit()->setText("Gate");
  ClickOk();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->CamFile().empty());
  ASSERT_EQ(asker.calls.size(), 1u);
  EXPECT_EQ(asker.calls[0].text,
            "Не удалось добавить камеру!\n\rВозможно на диске нет свободного места или диск защищен от записи");
  EXPECT_EQ(asker.calls[0].title, "Ошибка добавления камеры");
}

// The disk fills up while the file is written, at once or part of the way:
// reported, the dialog stays open and no file is left; once there is room,
// "OK" again adds the camera.
TEST_F(NewCamFormTest, AFullDiskIsReportedAndOkTriesAgain) {
  for (const std::int64_t room : {std::int64_t{0}, std::int64_t{3000}}) {
    SCOPED_TRACE(room);
    asker = TScriptedAsker();
    Open();
    Choose("Acme Dome");
    dialog->NameEdit()->setText("Gate");
    {
      TSettingsDiskBudget disk(room);
      ClickOk();
    }
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->CamFile().empty());
    ASSERT_EQ(asker.calls.size(), 1u);
    EXPECT_EQ(asker.calls[0].text,
              "Не удалось добавить камеру!\n\rВозможно на диске нет свободного места или диск защищен от записи");
    EXPECT_EQ(asker.calls[0].title, "Ошибка добавления камеры");
    EXPECT_TRUE(fs::is_empty(home / "cfg/IPCams"));

    ClickOk();
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->CamFile(), home / "cfg/IPCams/Gate.cam");
    EXPECT_EQ(IniValue(dialog->CamFile(), "Connection", "Path"), "/acme/video.mjpg");
    fs::remove(dialog->CamFile());
  }
}

TEST_F(NewCamFormTest, ALinkLoopInTheTemplateTreeEnds) {
  fs::create_directory_symlink(home / "Templates/IPCams", home / "Templates/IPCams/Acme/Loop");
  const std::vector<TTemplateEntry> tree = ScanTemplates(home / "Templates/IPCams");
  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(tree[0].caption, "Acme");
  // The loop is listed as an empty group and not followed.
  ASSERT_EQ(tree[0].children.size(), 3u);
  EXPECT_EQ(tree[0].children[2].caption, "Loop");
  EXPECT_TRUE(tree[0].children[2].children.empty());
}

// The templates delivered with the program: every one is listed, reads as a
// camera settings file and has its photo.
TEST_F(NewCamFormTest, TheDeliveredTemplatesAreCompleteAndTheirPhotosLoad) {
  const std::vector<TTemplateEntry> tree = ScanTemplates(std::string(NORVISTA_TEMPLATES_DIR) + "/IPCams");
  int templates = 0;
  const std::function<void(const std::vector<TTemplateEntry>&)> visit = [&](const std::vector<TTemplateEntry>& es) {
    for (const TTemplateEntry& e : es) {
      if (e.kind == TTemplateEntry::Group) {
        EXPECT_FALSE(e.children.empty()) << e.path;
        visit(e.children);
        continue;
      }
      ++templates;
      const std::string photo = TemplatePhoto(e.path);
      EXPECT_FALSE(photo.empty()) << e.path;
      EXPECT_FALSE(QImage(QString::fromStdString(photo)).isNull()) << photo;
      TIPCam2 camera(home.Path(), clock);
      EXPECT_TRUE(camera.LoadFromFile(e.path).ok()) << e.path;
      EXPECT_FALSE(camera.Path().empty()) << e.path;
    }
  };
  visit(tree);
  EXPECT_GE(templates, 5);
  TIPCam2 demo(home.Path(), clock);
  ASSERT_TRUE(
      demo.LoadFromFile(std::string(NORVISTA_TEMPLATES_DIR) + "/IPCams/Norvista/Демонстрационная камера.tpl").ok());
  EXPECT_EQ(demo.Host(), "127.0.0.1");
}

// The delivered RTSP template: choosing it sets the protocol, port 554, an
// example path and TCP; the new camera's file holds the RTSP keys, and an
// HTTP template chosen after it takes the dialog back to HTTP.
TEST_F(NewCamFormTest, AnRtspCameraIsAddedFromTheDeliveredTemplate) {
  fs::remove_all(home / "Templates");
  fs::copy(NORVISTA_TEMPLATES_DIR, home / "Templates", fs::copy_options::recursive);
  Open();
  Choose("Камера Motion-JPEG");
  dialog->DetectPathEdit()->setText("/left-over");
  Choose("RTSP (H.264, H.265)");
  EXPECT_EQ(dialog->ProtocolBox()->currentText(), "RTSP");
  EXPECT_EQ(dialog->PortEdit()->text(), "554");
  EXPECT_EQ(dialog->PathEdit()->text(), "/Streaming/Channels/101");
  EXPECT_EQ(dialog->TransportBox()->currentText(), "TCP");
  EXPECT_TRUE(dialog->DetectPathEdit()->text().isEmpty());
  EXPECT_FALSE(dialog->PhotoBox()->pixmap().isNull());

  dialog->NameEdit()->setText("Gate");
  dialog->HostEdit()->setText("127.0.0.1");
  dialog->TransportBox()->setCurrentIndex(static_cast<int>(TRtspTransport::UDP));
  dialog->DetectPathEdit()->setText("/Streaming/Channels/102");
  ClickOk();
  ASSERT_EQ(dialog->result(), QDialog::Accepted);
  const std::string file = dialog->CamFile();
  EXPECT_EQ(IniValue(file, "Connection", "Protocol"), "RTSP");
  EXPECT_EQ(IniValue(file, "Connection", "Port"), "554");
  EXPECT_EQ(IniValue(file, "Connection", "Path"), "/Streaming/Channels/101");
  EXPECT_EQ(IniValue(file, "Connection", "RTSPTransport"), "UDP");
  EXPECT_EQ(IniValue(file, "Connection", "DetectPath"), "/Streaming/Channels/102");
  TIPCam2 loaded(home.Path(), clock);
  ASSERT_TRUE(loaded.LoadFromFile(file).ok());
  EXPECT_EQ(loaded.Protocol(), TCamProtocol::RTSP);
  EXPECT_EQ(loaded.RTSPTransport(), TRtspTransport::UDP);

  Open();
  Choose("RTSP (H.264, H.265)");
  Choose("Камера Motion-JPEG");
  EXPECT_EQ(dialog->ProtocolBox()->currentText(), "HTTP");
  EXPECT_EQ(dialog->PortEdit()->text(), "80");
  EXPECT_FALSE(dialog->TransportBox()->isEnabled());
}

// A camera added from a delivered template, then edited on every tab,
// scheduled on the grid and renamed: the files on disk follow each step.
TEST_F(NewCamFormTest, ACameraFromATemplateIsEditedScheduledAndRenamed) {
  fs::remove_all(home / "Templates");
  fs::copy(NORVISTA_TEMPLATES_DIR, home / "Templates", fs::copy_options::recursive);
  Open();
  QTest::mouseClick(dialog->ModelButton(), Qt::LeftButton);
  QAction* axis = FindAction(dialog->ModelMenu(), "Axis PTZ (Motion-JPEG)");
  ASSERT_NE(axis, nullptr);
  axis->trigger();
  dialog->ModelMenu()->close();
  EXPECT_FALSE(dialog->PhotoBox()->pixmap().isNull());
  dialog->NameEdit()->setText("Entrance");
  dialog->HostEdit()->setText("127.0.0.1");
  ClickOk();
  ASSERT_EQ(dialog->result(), QDialog::Accepted);
  const std::string added = dialog->CamFile();
  EXPECT_EQ(IniValue(added, "Connection", "Path"), "/axis-cgi/mjpg/video.cgi");
  EXPECT_EQ(IniValue(added, "Control", "MoveUpCommand"), "/axis-cgi/com/ptz.cgi?move=up");
  EXPECT_EQ(IniValue(added, "Control", "MoveXYCommand"), "/axis-cgi/com/ptz.cgi?center={X},{Y}");

  TIPCam2 camera(home.Path(), clock);
  ASSERT_TRUE(camera.LoadFromFile(added).ok());
  camera.SetAutostart(false);
  fs::create_directories(camera.RecordDir());
  TScriptedAsker propAsker;
  TfrmCamProp props(camera, home.Path(), {}, propAsker);
  props.show();
  props.Control<QLineEdit>("edtCamName")->setText("Entrance East");
  props.Control<QLineEdit>("edtPort")->setText("8088");
  props.Control<QCheckBox>("chkbxAutostart")->setChecked(false);
  props.Control<QCheckBox>("chkbxEnableRecording")->setChecked(true);
  props.Control<QCheckBox>("chkbxMotionDetection")->setChecked(true);
  props.Control<QCheckBox>("chkbxShedulerActive")->setChecked(true);
  props.Tabs()->setCurrentIndex(TfrmCamProp::tabSheduler);
  testing::Drag(props.ShedulerBar(), testing::GridPoint(0, 1), {testing::GridPoint(24, 5)}, testing::GridPoint(24, 5));
  QTest::mouseClick(props.OkButton(), Qt::LeftButton);
  ASSERT_EQ(props.result(), QDialog::Accepted);

  const std::string renamed = home / "cfg/IPCams/Entrance East.cam";
  EXPECT_FALSE(fs::exists(added));
  ASSERT_TRUE(fs::is_regular_file(renamed));
  EXPECT_EQ(IniValue(renamed, "Connection", "Port"), "8088");
  EXPECT_EQ(IniValue(renamed, "Recording", "EnableRecording"), "1");
  EXPECT_EQ(IniValue(renamed, "MotionDetector", "MotionDetection"), "1");
  EXPECT_EQ(IniValue(renamed, "Sheduler", "Active"), "1");
  EXPECT_EQ(IniValue(renamed, "Sheduler", "Job4"), "5 0:00:00 23:59:59 2");
  EXPECT_EQ(IniValue(renamed, "Control", "MoveUpCommand"), "/axis-cgi/com/ptz.cgi?move=up");
  EXPECT_EQ(propAsker.Questions().size(), 1u);
}

}  // namespace
}  // namespace norvista
