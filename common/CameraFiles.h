// Where a program folder keeps its cameras: one settings file per camera,
// named after it, in one folder below the program folder. The recorder, its
// dialogs, the archive player and the archive's readers all find the
// cameras here.
//
// Plain functions of the file system; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace norvista {

// The camera folder, relative to the program folder.
inline constexpr const char* kCameraFolder = "cfg/IPCams";
// The extension of a camera's settings file, with its dot.
inline constexpr const char* kCameraFileExt = ".cam";

// The cameras' settings files of a program folder, in the folder's order.
// A hidden file (a copy put aside as ".old.cam") is no camera, as a hidden
// folder of the templates is no model.
std::vector<std::string> CameraSettingsFiles(const std::string& programFolder);

// The settings file the camera of that name was loaded from. A camera's name
// is its file's name made safe (SafeFileName), so "192.168.1.10.cam" holds
// the camera "192_168_1_10": a file named exactly so comes first, then one
// whose safe name matches; the file named exactly so when there is neither.
std::string LoadedCameraFile(const std::string& programFolder, std::string_view camName);

}  // namespace norvista
