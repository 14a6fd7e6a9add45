// The recorder's entry sequence with its window: one copy per user login
// (a second copy brings the first forward and ends), the program settings,
// the watchdog program, the splash, the main window with its cameras, the
// event loop, and the shutdown when the window's "Выход" command, SIGINT or
// SIGTERM ends the run.
//
// Threads: main()'s thread, which becomes the Qt user-interface thread.
// Owns everything it makes, for the whole run.
#pragma once

#include "recorder/app/AppOptions.h"

namespace norvista {

// Runs the program with its window; returns the process's exit code.
// `argc` and `argv` are main()'s (Qt takes its own options out of them).
int RunWindowProgram(int& argc, char** argv, const TAppOptions& options);

}  // namespace norvista
