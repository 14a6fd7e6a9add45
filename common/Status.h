// The result of an operation that can fail in an expected way (disk, parse,
// network): ok, or a message and the kind of the first error. Messages of
// nested operations are joined with " -> ", the outer operation first.
//
// Plain value type, any thread. A status cannot be dropped by accident: a
// caller that has nothing to do with a failure says so with IgnoreError().
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace norvista {

enum class TErrorKind {
  None,
  Argument,  // a caller passed something unusable (an empty section name)
  System,    // the operating system refused (write, lock, open)
  Convert,   // a text is not the number or date it must be
};

class [[nodiscard]] TStatus {
 public:
  TStatus() = default;
  static TStatus Ok() { return {}; }
  static TStatus Error(TErrorKind kind, std::string message) { return TStatus(kind, std::move(message)); }

  bool ok() const { return m_kind == TErrorKind::None; }
  explicit operator bool() const { return ok(); }
  TErrorKind Kind() const { return m_kind; }
  const std::string& Message() const { return m_message; }

  // The same error with `outer` in front: "outer -> message". Ok stays ok.
  TStatus Wrapped(std::string_view outer) const {
    if (ok()) return *this;
    return TStatus(m_kind, std::string(outer) + " -> " + m_message);
  }

  // Drops the status on purpose. The caller writes beside it why a failure
  // there is no one's business (a best-effort save on the way out).
  void IgnoreError() const {}

 private:
  TStatus(TErrorKind kind, std::string message) : m_kind(kind), m_message(std::move(message)) {}

  TErrorKind m_kind = TErrorKind::None;
  std::string m_message;
};

}  // namespace norvista
