// Where a program folder keeps its cameras: one settings file per camera,
// named after it, in one folder below the program folder. The recorder, its
// dialogs, the archive player and the archive's readers all find the
// cameras here.
//
// Constants only; any thread.
#pragma once

namespace norvista {

// The camera folder, relative to the program folder.
inline constexpr const char* kCameraFolder = "cfg/IPCams";
// The extension of a camera's settings file, with its dot.
inline constexpr const char* kCameraFileExt = ".cam";

}  // namespace norvista
