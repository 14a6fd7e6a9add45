// Expect: compiles
// A status is read, returned or dropped on purpose with IgnoreError().
#include "common/Status.h"

namespace {
norvista::TStatus Save() { return norvista::TStatus::Ok(); }
norvista::TStatus Passed() { return Save(); }
}  // namespace

int main() {
  if (!Save().ok()) return 1;
  const norvista::TStatus s = Passed();
  // A best-effort save whose failure nobody is told of.
  Save().IgnoreError();
  return s.ok() ? 0 : 1;
}
