// Writes `count` keys "<prefix><n>=<n>" into one section of a settings file
// through the locked class, as another process would. Used by the lock tests.
// Arguments: file lock-folder prefix count. Exit code 0 when every write
// succeeded.
#include <cstdlib>
#include <string>

#include "common/IniFileEx.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  norvista::TIniFileExOptions options;
  options.lockFolder = argv[2];
  const std::string prefix = argv[3];
  const int count = std::atoi(argv[4]);
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    norvista::TIniFileEx ini(argv[1], options);
    if (!ini.WriteString("Shared", prefix + std::to_string(i), std::to_string(i))) ++failures;
  }
  return failures == 0 ? 0 : 1;
}
