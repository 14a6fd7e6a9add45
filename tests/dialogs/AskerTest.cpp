// The question boxes as the user meets them: Russian buttons "Да" and "Нет"
// with "Нет" as the default, the answer taken from the button pressed, and
// Qt's own texts (standard buttons, the folder chooser) in Russian once the
// programs have loaded Qt's catalogue.
#include "recorder/app/dialogs/Asker.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <memory>

#include "common/widgets/UiLanguage.h"
#include "tests/dialogs/DialogsTestSupport.h"

namespace norvista {
namespace {

// The texts of a box's buttons as shown (without the key marks), by role.
QString ButtonText(QMessageBox& box, QMessageBox::StandardButton which) {
  return box.button(which) != nullptr ? box.button(which)->text().remove('&') : QString("<none>");
}

// Presses the button captioned `caption` in the next question box once it
// is open; gives up after ten seconds.
void PressInNextBox(const QString& caption, QString* title) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, timer, [=] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr && std::chrono::steady_clock::now() < deadline) return;
    timer->stop();
    timer->deleteLater();
    if (box == nullptr) return;
    *title = box->windowTitle();
    for (QAbstractButton* b : box->buttons())
      if (b->text() == caption) b->click();
  });
  timer->start();
}

TEST(AskerTest, QuestionsReadDaAndNet) {
  testing::TestApp<QApplication>();
  const std::unique_ptr<QMessageBox> box = MakeQuestionBox(nullptr, "Удаление камер", "Удалить?");
  EXPECT_EQ(box->icon(), QMessageBox::Question);
  EXPECT_EQ(box->windowTitle(), "Удаление камер");
  EXPECT_EQ(box->text(), "Удалить?");
  EXPECT_EQ(box->buttons().size(), 2);
  EXPECT_EQ(ButtonText(*box, QMessageBox::Yes), "Да");
  EXPECT_EQ(ButtonText(*box, QMessageBox::No), "Нет");
  EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));

  // The dialogs' asker puts that box and answers with the button pressed.
  TMessageBoxAsker asker;
  for (const bool yes : {true, false}) {
    QString title;
    PressInNextBox(yes ? "Да" : "Нет", &title);
    EXPECT_EQ(asker.Ask(nullptr, "Создать ее?", "Ошибка"), yes);
    EXPECT_EQ(title, "Ошибка");
  }
}

TEST(AskerTest, QtsOwnTextsAreRussianOnceLoaded) {
  testing::TestApp<QApplication>();
  ASSERT_TRUE(LoadQtTranslations(*QCoreApplication::instance()))
      << "Qt's Russian catalogue (Debian package qt6-translations-l10n) is missing";
  QMessageBox plain(QMessageBox::Question, "t", "x", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  EXPECT_EQ(ButtonText(plain, QMessageBox::Yes), "Да");
  EXPECT_EQ(ButtonText(plain, QMessageBox::No), "Нет");
  EXPECT_EQ(ButtonText(plain, QMessageBox::Cancel), "Отмена");
  // The folder chooser Qt draws itself.
  QFileDialog chooser(nullptr, "Выберите папку");
  chooser.setOption(QFileDialog::DontUseNativeDialog, true);
  chooser.setFileMode(QFileDialog::Directory);
  const auto* lookIn = chooser.findChild<QLabel*>("lookInLabel");
  ASSERT_NE(lookIn, nullptr);
  EXPECT_NE(lookIn->text(), "Look in:");
  EXPECT_FALSE(lookIn->text().isEmpty());
}

}  // namespace
}  // namespace norvista
