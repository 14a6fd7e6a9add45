/*
 * Puts questions and error messages to the user. TMessageBoxAsker passes them on to AskQuestion
 * and a critical message box. TScriptedAsker records every call in order and answers questions
 * from its queue, using defaultAnswer once the queue is empty.
 */
#include "recorder/app/dialogs/Asker.h"

#include <QMessageBox>

#include "common/widgets/UiLanguage.h"

namespace norvista {

bool TMessageBoxAsker::Ask(QWidget* parent, const QString& text, const QString& title) {
  // AskQuestion takes the title before the text, the reverse of Ask's order.
  return AskQuestion(parent, title, text);
}

void TMessageBoxAsker::Error(QWidget* parent, const QString& text, const QString& title) {
  QMessageBox::critical(parent, title, text);
}

bool TScriptedAsker::Ask(QWidget*, const QString& text, const QString& title) {
  calls.push_back({true, text, title});
  // The call is recorded even when the default answer is used.
  if (answers.empty()) return defaultAnswer;
  const bool answer = answers.front();
  answers.pop_front();
  return answer;
}

void TScriptedAsker::Error(QWidget*, const QString& text, const QString& title) {
  calls.push_back({false, text, title});
}

std::vector<QString> TScriptedAsker::Errors() const {
  std::vector<QString> out;
  for (const TCall& c : calls) {
    if (!c.question) out.push_back(c.text);
  }
  return out;
}

std::vector<QString> TScriptedAsker::Questions() const {
  std::vector<QString> out;
  for (const TCall& c : calls) {
    if (c.question) out.push_back(c.text);
  }
  return out;
}

}  // namespace norvista
