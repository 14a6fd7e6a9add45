// Qt's own texts in the programs' language: the standard buttons, the folder
// and file choosers and the context menus of edits come in English unless
// Qt's Russian catalogue is loaded; and the question boxes with the buttons
// "Да" and "Нет" (named here, so they read so also where the catalogue is
// not installed); and the locale for widgets that name months and days.
//
// Qt user-interface thread only.
#pragma once

#include <QLocale>
#include <QString>
#include <memory>

class QCoreApplication;
class QMessageBox;
class QWidget;

namespace norvista {

// The language and country the programs' texts are written for. Widgets that
// name months and days themselves (calendars, date edits) take it, so that
// on a machine set to another language they read like the window around
// them; numbers and dates that the program formats follow its own regional
// formats instead.
QLocale ProgramLocale();

// Loads Qt's Russian catalogue (qtbase_ru, from Qt's translations folder)
// into `app`, which owns it from then on. False when it is not installed;
// Qt's texts then stay in English.
bool LoadQtTranslations(QCoreApplication& app);

// A question box titled `title` asking `text` with a question icon and the
// buttons "Да" (QMessageBox::Yes) and "Нет" (QMessageBox::No, the default).
std::unique_ptr<QMessageBox> MakeQuestionBox(QWidget* parent, const QString& title, const QString& text);

// Asks modally; true for "Да".
bool AskQuestion(QWidget* parent, const QString& title, const QString& text);

}  // namespace norvista
