/*
 * A QValidator that rejects a change only when it makes the text longer than the limit or raises
 * the count of refused characters, comparing with counts remembered from the edit's current text.
 * The textChanged connection keeps those two counts up to date after every accepted change or
 * setText.
 */
#include "recorder/app/dialogs/EditFilter.h"

#include <QLineEdit>

namespace norvista {

const QString TEditFilter::kNameRefused = QStringLiteral("\"*./:<>?\\|");

TEditFilter::TEditFilter(QLineEdit* edit, int maxLength, const QString& refused, bool digitsOnly)
    : QValidator(edit), m_maxLength(maxLength), m_refused(refused), m_digitsOnly(digitsOnly) {
  const auto remember = [this](const QString& text) {
    m_lastLength = static_cast<int>(text.size());
    m_lastRefused = CountRefused(text);
  };
  remember(edit->text());
  QObject::connect(edit, &QLineEdit::textChanged, this, remember);
}

TEditFilter* TEditFilter::Install(QLineEdit* edit, int maxLength, const QString& refused) {
  auto* filter = new TEditFilter(edit, maxLength, refused, false);
  edit->setValidator(filter);
  return filter;
}

TEditFilter* TEditFilter::InstallDigits(QLineEdit* edit, int maxLength) {
  auto* filter = new TEditFilter(edit, maxLength, {}, true);
  edit->setValidator(filter);
  return filter;
}

int TEditFilter::CountRefused(const QString& text) const {
  int count = 0;
  for (const QChar c : text) {
    // In digits mode only ASCII 0–9 and blanks pass; other Unicode digits count as refused.
    const bool refused =
        m_digitsOnly ? !(c.isDigit() && c.unicode() < 128) && c != QLatin1Char(' ') : m_refused.contains(c);
    if (refused) ++count;
  }
  return count;
}

QValidator::State TEditFilter::validate(QString& input, int&) const {
  const int length = static_cast<int>(input.size());
  // With a limit of 5 and a stored text of 7 characters, typing an eighth is refused, while
  // deleting down to 6 is accepted.
  if (m_maxLength > 0 && length > m_maxLength && length > m_lastLength) return Invalid;
  const int refused = CountRefused(input);
  if (refused > 0 && refused > m_lastRefused) return Invalid;
  return Acceptable;
}

}  // namespace norvista
