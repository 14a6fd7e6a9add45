// Expect: error nodiscard
// A status dropped without a word does not build.
#include "common/Status.h"

namespace {
norvista::TStatus Save() { return norvista::TStatus::Ok(); }
}  // namespace

int main() {
  Save();
  return 0;
}
