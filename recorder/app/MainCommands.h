// The main window's commands as data and rules: each command's name,
// caption, hint and shortcut, whether it needs a selected camera and whether
// it carries a check mark; which camera the check marks follow after the
// selection changed, the enable and check state that gives, and what a
// check-mark command does to one camera and its settings file.
//
// Free functions and constant tables; the functions that touch a camera run
// on the camera's thread.
#pragma once

#include <string>
#include <vector>

#include "recorder/camera/IPCam2.h"

namespace norvista {

enum class TCommandId {
  AddCam,
  EditCam,
  DeleteCam,
  ShowArchive,
  ShowPlayer,
  Connect,
  Record,
  Motion,
  Help,
  Settings,
  Exit,
  GoSite,
  About
};

struct TCommandInfo {
  TCommandId id;
  const char* name;  // the action's name
  const char* caption;
  const char* hint;
  const char* shortcut;  // portable text form; empty when none
  bool needsSelection;
  bool checkable;
};

const std::vector<TCommandInfo>& MainCommands();
const TCommandInfo& MainCommand(TCommandId id);

// Enable state of the commands that need a selection and the three check
// marks.
struct TSelectionCommands {
  bool enabled = false;
  bool connectChecked = false;
  bool recordChecked = false;
  bool motionChecked = false;
};
// After a selection change; `camera` is the camera the marks follow, null
// when no row is selected (all disabled, no marks).
TSelectionCommands SelectionCommandsFor(const TIPCam2* camera);

// The row the check marks follow after a selection change: the last row that
// became selected, else (rows were only deselected) the first row still
// selected; -1 when no row is selected. `selected` is in list order.
int MarksRow(const std::vector<int>& newlySelected, const std::vector<int>& selected);

// The check-mark commands on one camera. Connect also sets Autostart, so the
// choice survives a restart.
void ApplyConnect(TIPCam2& camera, bool on);
void ApplyRecord(TIPCam2& camera, bool on);
void ApplyMotion(TIPCam2& camera, bool on);

// Saves the camera into `path` with live video switched off for the moment,
// so the stored flag is always off; the camera's own flag is put back.
void StoreCamera(TIPCam2& camera, const std::string& path);

// The camera's recording folder: RecordDir/CamName/.
std::string ArchiveFolder(const TIPCam2& camera);

}  // namespace norvista
