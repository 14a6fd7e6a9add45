// How the camera dialogs put a question or an error message to the user:
// `TAsker` is the small interface the dialogs call, `TMessageBoxAsker` shows
// modal message boxes (questions with "Да" and "Нет" and a question icon, errors
// with an error icon), and `TScriptedAsker` answers from a list given in
// advance and remembers what it was asked, so the dialogs can be driven
// without a modal loop.
//
// Qt user-interface thread only. An asker owns nothing but its script and
// record; the dialogs borrow it for their lifetime.
#pragma once

#include <QString>
#include <deque>
#include <vector>

class QWidget;

namespace norvista {

class TAsker {
 public:
  virtual ~TAsker() = default;
  // A question with the buttons Yes and No; true for Yes. `parent` is the
  // window the question belongs to (may be null).
  virtual bool Ask(QWidget* parent, const QString& text, const QString& title) = 0;
  // An error message with an OK button.
  virtual void Error(QWidget* parent, const QString& text, const QString& title) = 0;
};

class TMessageBoxAsker final : public TAsker {
 public:
  bool Ask(QWidget* parent, const QString& text, const QString& title) override;
  void Error(QWidget* parent, const QString& text, const QString& title) override;
};

class TScriptedAsker final : public TAsker {
 public:
  struct TCall {
    bool question = false;  // Ask, else Error
    QString text;
    QString title;
  };

  // Answers given to the next questions in turn; once they are used up every
  // further question is answered with `defaultAnswer`.
  std::deque<bool> answers;
  bool defaultAnswer = false;
  // Every question and error, in order.
  std::vector<TCall> calls;

  bool Ask(QWidget* parent, const QString& text, const QString& title) override;
  void Error(QWidget* parent, const QString& text, const QString& title) override;

  // The errors' texts, in order.
  std::vector<QString> Errors() const;
  // The questions' texts, in order.
  std::vector<QString> Questions() const;
};

}  // namespace norvista
