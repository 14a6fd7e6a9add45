// Expect: error nodiscard
// A wrapped status dropped without a word does not build either.
#include "common/Status.h"

namespace {
norvista::TStatus Save() { return norvista::TStatus::Ok(); }
}  // namespace

int main() {
  Save().Wrapped("Saving");
  return 0;
}
