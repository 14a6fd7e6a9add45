/*
 * Provides the fixed Russian locale, loads Qt's qtbase catalogue into the application, and builds
 * Yes/No question boxes with Russian captions.
 */
#include "common/widgets/UiLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

namespace norvista {

QLocale ProgramLocale() { return QLocale(QLocale::Russian, QLocale::Russia); }

bool LoadQtTranslations(QCoreApplication& app) {
  // The translator is parented to `app`, so the application owns it after a successful load; on
  // failure it is deleted at once.
  auto* translator = new QTranslator(&app);
  if (!translator->load(ProgramLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

std::unique_ptr<QMessageBox> MakeQuestionBox(QWidget* parent, const QString& title, const QString& text) {
  auto box =
      std::make_unique<QMessageBox>(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
  // The standard buttons exist once the box is constructed, so their captions can be replaced
  // here.
  box->button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
  box->button(QMessageBox::No)->setText(QStringLiteral("Нет"));
  // Making "Нет" the default means pressing Enter does not confirm.
  box->setDefaultButton(QMessageBox::No);
  return box;
}

bool AskQuestion(QWidget* parent, const QString& title, const QString& text) {
  return MakeQuestionBox(parent, title, text)->exec() == QMessageBox::Yes;
}

}  // namespace norvista
