// What may be typed or pasted into a line edit of the camera dialogs: a
// maximum length, characters that are refused (the ten characters a camera
// name may not hold, since the name becomes a file name), or only digits and
// blanks (ports and time-outs). Keys that type no character (Backspace,
// Delete, arrows, Tab) always work.
//
// Unlike QLineEdit's own maximum length, the filter only stops a text from
// growing: a longer text already there (a stored password, a host written
// by hand into the settings file) is shown whole and can be shortened, and a
// refused character already there stays until the user deletes it.
//
// Qt user-interface thread only. Owned by the edit it is installed on.
#pragma once

#include <QString>
#include <QValidator>

class QLineEdit;

namespace norvista {

class TEditFilter final : public QValidator {
 public:
  // The ten characters of a camera name that are refused: " * . / : < > ? \ |
  static const QString kNameRefused;

  // Installs a filter on `edit`. `maxLength` 0 means no limit.
  static TEditFilter* Install(QLineEdit* edit, int maxLength, const QString& refused = {});
  // Only digits and blanks, at most `maxLength` characters.
  static TEditFilter* InstallDigits(QLineEdit* edit, int maxLength);

  State validate(QString& input, int& pos) const override;

 private:
  TEditFilter(QLineEdit* edit, int maxLength, const QString& refused, bool digitsOnly);
  int CountRefused(const QString& text) const;

  int m_maxLength;
  QString m_refused;
  bool m_digitsOnly;
  // The text the edit holds now (before the change being validated).
  int m_lastLength = 0;
  int m_lastRefused = 0;
};

}  // namespace norvista
