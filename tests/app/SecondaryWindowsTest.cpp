// The small windows as a user meets them, on the off-screen platform: the
// program settings dialog with its files, the shutdown progress window, the
// splash and its wait, and the about box with the version resource.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/widgets/AboutBox.h"
#include "common/widgets/VersionInfo.h"
#include "recorder/app/AutoStart.h"
#include "recorder/app/ProgramSettings.h"
#include "recorder/app/ProgressForm.h"
#include "recorder/app/SettingsForm.h"
#include "recorder/app/SplashForm.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/TempHome.h"

namespace norvista {
namespace {

using testing::PumpUntil;

// Converts to std::string (UTF-8 in Qt) so that EXPECT_EQ can compare against the Russian literals
// and print readable text when a check fails.
std::string Text(const QString& text) { return text.toStdString(); }

// Two temporary folders are used: home is the program folder that receives norvista.ini, and
// config becomes XDG_CONFIG_HOME so the autostart entry is written there. settings is handed to
// every dialog, and the checks after each save show the dialog writes the chosen options back into
// it.
class SettingsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestApp<QApplication>();
    // This must happen before any dialog is built, because the dialog reads the autostart state
    // from this folder when it starts.
    setenv("XDG_CONFIG_HOME", (config.Path()).c_str(), 1);
  }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

  testing::TTempHome home;
  testing::TTempHome config;
  TProgramSettings settings;
  const std::string program = "/opt/norvista/norvista";
};

// Each block holds one dialog that is destroyed before the checks that follow it. The blocks
// depend on order: each one starts from the settings, norvista.ini and autostart entry left by the
// block before it.
TEST_F(SettingsDialogTest, ShowsAndStoresAllThreeOptions) {
  {
    TfrmSettings dialog(settings, home.Path(), program);
    dialog.show();
    EXPECT_EQ(Text(dialog.windowTitle()), "Настройка");
    EXPECT_EQ(Text(dialog.AutoStartBox()->text()), "Запускать программу при старте Windows");
    EXPECT_EQ(Text(dialog.WatchdogBox()->text()), "Запускать программу-сторож при старте");
    EXPECT_EQ(Text(dialog.HideOnStartBox()->text()), "Прятать окно программы при старте");
    EXPECT_EQ(Text(dialog.SaveButton()->text()), "Сохранить");
    EXPECT_TRUE(dialog.SaveButton()->isDefault());
    EXPECT_EQ(Text(dialog.CancelButton()->text()), "Отмена");
    // With an empty config folder and no norvista.ini, all three boxes start unchecked.
    EXPECT_FALSE(dialog.AutoStartBox()->isChecked() || dialog.WatchdogBox()->isChecked() ||
                 dialog.HideOnStartBox()->isChecked());
    dialog.AutoStartBox()->setChecked(true);
    dialog.WatchdogBox()->setChecked(true);
    dialog.HideOnStartBox()->setChecked(true);
    // Save is the default button. After the click, the settings in memory, the ini file and the
    // desktop entry all hold the three checked options.
    dialog.SaveButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_TRUE(settings.watchdog && settings.hideOnStart);
  const TProgramSettings stored = LoadProgramSettings(home.Path());
  EXPECT_TRUE(stored.watchdog && stored.hideOnStart);
  EXPECT_TRUE(IsAutoStartSet(program));

  // "Отмена" stores nothing.
  {
    // The second dialog reads its boxes back from what the first one saved, so all three start
    // checked.
    TfrmSettings dialog(settings, home.Path(), program);
    dialog.show();
    EXPECT_TRUE(dialog.AutoStartBox()->isChecked() && dialog.WatchdogBox()->isChecked() &&
                dialog.HideOnStartBox()->isChecked());
    dialog.WatchdogBox()->setChecked(false);
    // Cancel leaves both the shared settings and norvista.ini unchanged, even though Watchdog was
    // unchecked in the dialog.
    dialog.CancelButton()->click();
  }
  EXPECT_TRUE(settings.watchdog);
  EXPECT_TRUE(LoadProgramSettings(home.Path()).watchdog);

  // The program moved: the old entry reads as off.
  {
    // The stored entry names /opt/norvista/norvista. For another program path IsAutoStartSet is
    // false, so the box starts unchecked.
    TfrmSettings dialog(settings, home.Path(), "/usr/bin/norvista");
    dialog.show();
    EXPECT_FALSE(dialog.AutoStartBox()->isChecked());
  }

  // All three off: the entry goes and both keys are 0.
  {
    TfrmSettings dialog(settings, home.Path(), program);
    dialog.show();
    dialog.AutoStartBox()->setChecked(false);
    dialog.WatchdogBox()->setChecked(false);
    dialog.HideOnStartBox()->setChecked(false);
    dialog.SaveButton()->click();
  }
  // With auto start off, saving deletes the desktop entry. norvista.ini keeps only its [main]
  // section, with both keys at 0 on CRLF lines.
  EXPECT_FALSE(std::filesystem::exists(AutoStartFile()));
  EXPECT_EQ(home.ReadFile("norvista.ini"), "[main]\r\nWatchdog=0\r\nHideOnStart=0\r\n");
}

TEST_F(SettingsDialogTest, WriteErrorIsShownAndTheDialogStays) {
  // A plain file is passed as the program folder, so writing norvista.ini below it fails.
  home.WriteFile("file", "x");
  TfrmSettings dialog(settings, home / "file", program);
  std::vector<std::string> shown;
  // ShowError is replaced to collect the message, so no modal message box stops the test.
  dialog.ShowError = [&](const QString& text) { shown.push_back(Text(text)); };
  dialog.show();
  dialog.HideOnStartBox()->setChecked(true);
  // Save is called directly so its false result can be checked. The dialog stays open, yet the
  // in-memory option it changed is already set.
  EXPECT_FALSE(dialog.Save());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("norvista.ini"), std::string::npos) << shown[0];
  EXPECT_TRUE(dialog.isVisible());
  // What was changed in memory stays changed.
  EXPECT_TRUE(settings.hideOnStart);
}

TEST(ProgressWindowTest, TextsBarAndBusyCursor) {
  testing::TestApp<QApplication>();
  TfrmProgress progress;
  EXPECT_EQ(Text(progress.windowTitle()), "Завершение работы программы...");
  EXPECT_EQ(Text(progress.Text()), "Отключение от камер, подождите...");
  EXPECT_TRUE(progress.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(progress.windowFlags() & Qt::WindowCloseButtonHint);
  progress.SetRange(0, 2);
  // Four steps on a range of 0 to 2 stop at the upper bound, so Position is 2, not 4.
  for (int i = 0; i < 4; ++i) progress.StepIt();
  EXPECT_EQ(progress.Position(), 2);

  // Showing the window sets a wait override cursor. Hiding it, or closing it after a second show,
  // removes the cursor again, so none remains.
  progress.show();
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  progress.hide();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  progress.show();
  progress.close();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(SplashTest, ShapeAndPlace) {
  testing::TestApp<QApplication>();
  TfrmSplashForm splash(100);
  // The window is 501 by 271. Its mask leaves out the corner pixels (0,0) and (500,270) but holds
  // the centre (250,135). The top-edge check accepts either x 10 or x 12, allowing for how the
  // rounded corner is cut.
  EXPECT_EQ(splash.size(), QSize(501, 271));
  EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
  // Rounded corners: the very corner is outside, the middle inside.
  EXPECT_FALSE(splash.mask().contains(QPoint(0, 0)));
  EXPECT_FALSE(splash.mask().contains(QPoint(500, 270)));
  EXPECT_TRUE(splash.mask().contains(QPoint(250, 135)));
  EXPECT_TRUE(splash.mask().contains(QPoint(10, 0)) || splash.mask().contains(QPoint(12, 0)));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // The window is centred by integer halves. For example, a 1024 by 768 screen gives x = 512 - 250
  // = 262 and y = 384 - 135 = 249.
  EXPECT_EQ(splash.pos(), QPoint(screen.width() / 2 - 501 / 2, screen.height() / 2 - 271 / 2));
}

TEST(SplashTest, KeyHidesItButTheWaitRunsToTheTimer) {
  testing::TestApp<QApplication>();
  bool hiddenByKey = false;
  bool returned = false;
  // While the wait runs: a key press hides the splash at once.
  QTimer::singleShot(20, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() != "frmSplash" || !widget->isVisible()) continue;
      QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(widget, &key);
      hiddenByKey = !widget->isVisible() && !returned;
      auto* splash = static_cast<TfrmSplashForm*>(widget);
      // When the key hides the splash, the timer has not fired yet: the key hides the window but
      // does not end the timer.
      EXPECT_FALSE(splash->TimerFired());
    }
  });
  // This returns only after the splash's timer, not after the key. Afterwards no visible splash is
  // left.
  ShowSplashAndWait(400);
  returned = true;
  EXPECT_TRUE(hiddenByKey);
  for (QWidget* widget : QApplication::topLevelWidgets())
    EXPECT_FALSE(widget->objectName() == "frmSplash" && widget->isVisible());
}

TEST(SplashTest, ClickHidesAndTheTimerEnds) {
  testing::TestApp<QApplication>();
  TfrmSplashForm splash(50);
  bool finished = false;
  // OnFinished runs when the timer ends. The click hides the window at once, and PumpUntil keeps
  // the event loop running until the callback sets finished.
  splash.OnFinished = [&] { finished = true; };
  splash.Start();
  EXPECT_TRUE(splash.isVisible());
  QMouseEvent click(QEvent::MouseButtonPress, QPointF(100, 100), QPointF(100, 100), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&splash, &click);
  EXPECT_FALSE(splash.isVisible());
  EXPECT_FALSE(splash.TimerFired());
  ASSERT_TRUE(PumpUntil([&] { return finished; }));
  EXPECT_TRUE(splash.TimerFired());
}

// The fixture writes a small file as the program under bin/ and fills a version resource. Each box
// reads its texts from that resource when the program file can be read.
class AboutBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestApp<QApplication>();
    home.WriteFile("bin/norvista", "program");
    resource.productName = "Velmora Norvista";
    resource.legalCopyright = "© Velmora";
    resource.productVersion = {1, 2, 3, 4};
    resource.fileFlags = kVsFfDebug;
  }
  QLabel* Label(TfrmAboutBox& box, const char* name) { return box.findChild<QLabel*>(name); }
  // Sends a full left click as a press and a release at (2,2) inside the widget, with the global
  // point mapped from it. The ASSERT only ends this helper, not the test.
  void Click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
  }

  testing::TTempHome home;
  TVersionResource resource;
};

TEST_F(AboutBoxTest, ShowsTheVersionResourceAndTheMachine) {
  TfrmAboutBox box(QString::fromStdString(home / "bin/norvista"), resource);
  EXPECT_EQ(Text(box.windowTitle()), "О программе Velmora Norvista");
  EXPECT_EQ(Text(box.ProductNameText()), "Velmora Norvista");
  EXPECT_TRUE(Label(box, "lblProductName")->font().bold());
  EXPECT_EQ(Text(box.VersionLineText()), "Версия: 1.2.3.4 Debug Build");
  EXPECT_EQ(Text(box.LegalText()), "© Velmora");
  // rfind(prefix, 0) == 0 checks that the text starts with the prefix. The system and memory
  // values depend on the machine, so only their prefixes and length are checked.
  EXPECT_EQ(Text(box.SystemText()).rfind("Система: ", 0), 0u);
  EXPECT_GT(box.SystemText().size(), 10);
  EXPECT_EQ(Text(box.MemoryLineText()).rfind("Память всего: ", 0), 0u);
  EXPECT_NE(Text(box.MemoryLineText()).find(", свободно: "), std::string::npos);
  EXPECT_EQ(Text(Label(box, "lblProductSite")->text()), "Cайт продукта:");
  EXPECT_EQ(Text(Label(box, "lblCompanySite")->text()), "Сайт компании:");
  EXPECT_EQ(Text(Label(box, "lnkLicense")->text()), "Прочесть лицензионное соглашение");
  // Exactly three line breaks means the warning has four lines.
  EXPECT_EQ(Label(box, "lblWarning")->text().count('\n'), 3);
  // Each of the three links looks like a hyperlink: underlined, blue text, and a pointing-hand
  // cursor.
  for (const char* link : {"lnkLicense", "lnkProductSite", "lnkCompanySite"}) {
    EXPECT_TRUE(Label(box, link)->font().underline()) << link;
    EXPECT_EQ(Label(box, link)->palette().color(QPalette::WindowText), QColor(Qt::blue)) << link;
    EXPECT_EQ(Label(box, link)->cursor().shape(), Qt::PointingHandCursor) << link;
  }
  auto* close = box.findChild<QPushButton*>("btnClose");
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(Text(close->text()), "Закрыть");
  EXPECT_TRUE(close->isDefault());
  EXPECT_EQ(Text(box.findChild<QPushButton*>("btnSystemInfo")->text()), "О системе...");
  box.show();
  close->click();
  EXPECT_EQ(box.result(), QDialog::Accepted);
  EXPECT_FALSE(box.isVisible());
}

TEST_F(AboutBoxTest, LinksOpenTheirAddresses) {
  TfrmAboutBox box(QString::fromStdString(home / "bin/norvista"), resource);
  std::vector<std::string> opened;
  // OpenUrl is replaced to record addresses instead of opening them. A local file is recorded as
  // its path, anything else as the URL text.
  box.OpenUrl = [&](const QUrl& url) {
    opened.push_back(url.isLocalFile() ? url.toLocalFile().toStdString() : url.toString().toStdString());
    return true;
  };
  box.show();
  // A site link and its caption both open the same address. The licence link opens license.rtf in
  // the program file's folder, bin/.
  Click(Label(box, "lnkProductSite"));
  Click(Label(box, "lblProductSite"));
  Click(Label(box, "lnkCompanySite"));
  Click(Label(box, "lblCompanySite"));
  Click(Label(box, "lnkLicense"));
  EXPECT_EQ(opened, (std::vector<std::string>{ProductWebAddress(), ProductWebAddress(), CompanyWebAddress(),
                                              CompanyWebAddress(), home / "bin/license.rtf"}));
}

// The licence agreement of the built program: license.rtf beside it, an RTF
// document holding the text of LICENSE line by line, opened by the link.
TEST_F(AboutBoxTest, TheBuiltProgramsLicenceOpens) {
  // NORVISTA_APP and NORVISTA_LICENSE are paths that come from the build, so this checks the real
  // program folder and its real licence.
  const std::string programDir = std::filesystem::path(NORVISTA_APP).parent_path().string();
  TfrmAboutBox box(QString::fromStdString(NORVISTA_APP), resource);
  std::vector<std::string> opened;
  box.OpenUrl = [&](const QUrl& url) {
    opened.push_back(url.toLocalFile().toStdString());
    return true;
  };
  box.show();
  Click(Label(box, "lnkLicense"));
  ASSERT_EQ(opened, std::vector<std::string>{programDir + "/license.rtf"});

  const std::string license = testing::ReadWholeFile(NORVISTA_LICENSE);
  EXPECT_EQ(license.rfind("MIT License\n", 0), 0u);
  EXPECT_NE(license.find("\nCopyright (c) 2026 The Norvista authors\n"), std::string::npos);
  const std::string rtf = testing::ReadWholeFile(opened[0]);
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi", 0), 0u) << rtf.substr(0, 40);
  EXPECT_EQ(std::count(rtf.begin(), rtf.end(), '{'), std::count(rtf.begin(), rtf.end(), '}'));
  std::size_t at = 0;
  std::size_t lines = 0;
  // Each LICENSE line, with a newline before it and \par after it, must appear in the RTF. Each
  // search starts at the previous match, so the lines must also appear in order. Text after the
  // last newline is not checked.
  for (std::size_t from = 0, end; (end = license.find('\n', from)) != std::string::npos; from = end + 1) {
    const std::string line = "\n" + license.substr(from, end - from) + "\\par\n";
    at = rtf.find(line, at);
    ASSERT_NE(at, std::string::npos) << line;
    ++lines;
  }
  // More than 15 matched lines rules out a licence file that is nearly empty.
  EXPECT_GT(lines, 15u);
}

TEST_F(AboutBoxTest, UnreadableProgramFileKeepsTheDesignedTexts) {
  // With the program file missing, the title keeps "О программе" with no product name, the version
  // line ends after "Версия:", and the system and memory lines are still filled.
  TfrmAboutBox box(QString::fromStdString(home / "bin/missing"), resource);
  EXPECT_EQ(Text(box.windowTitle()), "О программе");
  EXPECT_EQ(Text(box.ProductNameText()), "");
  EXPECT_EQ(Text(box.VersionLineText()), "Версия:");
  EXPECT_EQ(Text(box.SystemText()).rfind("Система: ", 0), 0u);
  EXPECT_EQ(Text(box.MemoryLineText()).rfind("Память всего: ", 0), 0u);
}

TEST_F(AboutBoxTest, SharedEntryPointShowsTheBuiltInResource) {
  // The callback runs on the next modal window. It checks that the box shows the built-in
  // resource, then accepts it so the modal wait ends.
  testing::OnNextModal([](QWidget* modal) {
    auto* box = dynamic_cast<TfrmAboutBox*>(modal);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Text(box->windowTitle()), "О программе " + BuiltInVersionResource().productName);
    EXPECT_EQ(Text(box->VersionLineText()),
              "Версия: " + VersionText(BuiltInVersionResource().productVersion, BuiltInVersionResource().fileFlags));
    box->accept();
  });
  // ShowAboutBox gets no resource; it uses BuiltInVersionResource, which the callback above checks
  // against.
  ShowAboutBox(nullptr, QString::fromStdString(home / "bin/norvista"));
}

}  // namespace
}  // namespace norvista
