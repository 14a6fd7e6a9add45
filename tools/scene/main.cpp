// norvista-scene: the scene inspector. Shows what a scene holds, checks that
// every indexed frame is complete, saves frames as JPEG files and rebuilds a
// lost or short index from the data file; exports and searches a camera's
// archive. An interrupt or a termination request stops an export without
// leaving a half file.
#include <signal.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tools/scene/SceneTool.h"

namespace {

std::atomic<bool> g_cancel{false};

void RequestCancel(int) { g_cancel.store(true); }

}  // namespace

int main(int argc, char** argv) {
  static_assert(std::atomic<bool>::is_always_lock_free);
  // Only export and search stop by themselves; the other commands end at
  // once as before. A second interrupt ends the program at once.
  if (argc > 1 && (std::strcmp(argv[1], "export") == 0 || std::strcmp(argv[1], "search") == 0)) {
    struct sigaction action {};
    action.sa_handler = RequestCancel;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
  }
  try {
    return norvista::scenetool::RunSceneTool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                                             &g_cancel);
  } catch (const std::exception& e) {
    std::cerr << "norvista-scene: " << e.what() << "\n";
    return 1;
  }
}
