/*
 * Keeps the main window's command table and the small rules behind its check-mark commands, with
 * no widgets involved. MainCommands is the single table the window builds its actions from, and
 * MainCommand looks one row up by id. MarksRow picks which selected row the check marks follow,
 * and SelectionCommandsFor turns that row's camera into enable and check states. The Apply
 * functions change one camera, and StoreCamera then writes it to its settings file.
 */
#include "recorder/app/MainCommands.h"

#include <algorithm>
#include <stdexcept>

namespace norvista {

const std::vector<TCommandInfo>& MainCommands() {
  // The table is built once, on the first call, as a function-local static. Its order is the order
  // the window creates its actions in. Only Connect, Record and Motion are checkable, and those
  // plus EditCam, DeleteCam and ShowArchive need a selection.
  static const std::vector<TCommandInfo> commands = {
      {TCommandId::AddCam, "AAddCam", "Новая", "Новая камера", "Ctrl+N", false, false},
      {TCommandId::EditCam, "AEditCam", "Изменить", "Настроить камеру", "Ctrl+E", true, false},
      {TCommandId::DeleteCam, "ADeleteCam", "Удалить", "Удалить камеру", "Ctrl+D", true, false},
      {TCommandId::ShowArchive, "AShowArchive", "Видеоархив", "Видеоархив", "Ctrl+A", true, false},
      // Opens with the selected camera when there is one, else as it was.
      {TCommandId::ShowPlayer, "AShowPlayer", "Проигрыватель архива", "Проигрыватель архива", "Ctrl+P", false, false},
      {TCommandId::Connect, "AConnect", "Соединение", "Соединение", "Ctrl+C", true, true},
      {TCommandId::Record, "ARecord", "Запись", "Запись", "Ctrl+R", true, true},
      {TCommandId::Motion, "AMotion", "Детектор", "Детектор", "Ctrl+M", true, true},
      {TCommandId::Help, "AHelp", "Справка", "Вызов справочной системы", "F1", false, false},
      {TCommandId::Settings, "ASettings", "Настройки...", "Настройки", "", false, false},
      {TCommandId::Exit, "AExit", "Выход", "Выход", "", false, false},
      {TCommandId::GoSite, "AGoSite", "Сайт программы...", "Сайт программы", "", false, false},
      {TCommandId::About, "AAbout", "О Программе...", "О Программе", "", false, false},
  };
  return commands;
}

const TCommandInfo& MainCommand(TCommandId id) {
  for (const auto& command : MainCommands())
    if (command.id == id) return command;
  // Every TCommandId value has a row today, so this throw is reached only for an id that is in the
  // enum but not in the table.
  throw std::out_of_range("unknown command");
}

TSelectionCommands SelectionCommandsFor(const TIPCam2* camera) {
  TSelectionCommands state;
  // With no camera, the default state applies: everything disabled and no marks.
  if (camera == nullptr) return state;
  state.enabled = true;
  state.recordChecked = camera->EnableRecording();
  // The connect mark follows IsConnecting alone; ExecEditCam in the window also counts
  // IsConnected.
  state.connectChecked = camera->IsConnecting();
  state.motionChecked = camera->MotionDetection();
  return state;
}

int MarksRow(const std::vector<int>& newlySelected, const std::vector<int>& selected) {
  if (selected.empty()) return -1;
  // The newly selected rows are scanned from the last one back. For example, newlySelected {2, 5}
  // with selected {1, 2} gives 2, because 5 is no longer selected. With nothing newly selected,
  // {1, 2} gives 1.
  for (auto it = newlySelected.rbegin(); it != newlySelected.rend(); ++it)
    if (std::find(selected.begin(), selected.end(), *it) != selected.end()) return *it;
  return selected.front();
}

void ApplyConnect(TIPCam2& camera, bool on) {
  if (on) {
    camera.Connect();
  } else {
    camera.Disconnect();
  }
  // Autostart follows the command. After a disconnect the auto-connect step leaves the camera
  // alone, and after a connect it keeps reconnecting it.
  camera.SetAutostart(on);
}

void ApplyRecord(TIPCam2& camera, bool on) {
  if (on) {
    camera.StartRecording();
  } else {
    camera.StopRecording();
  }
}

void ApplyMotion(TIPCam2& camera, bool on) { camera.SetMotionDetection(on); }

void StoreCamera(TIPCam2& camera, const std::string& path) {
  const bool live = camera.LiveVideo();
  // The flag is switched off only for the save and put back afterwards, so the running camera
  // keeps its live picture.
  camera.SetLiveVideo(false);
  // A check-mark command reports no failed write: the camera runs with its
  // new state, and the file keeps its old content whole.
  camera.SaveToFile(path).IgnoreError();
  camera.SetLiveVideo(live);
}

// The trailing slash is part of the result: RecordDir "/rec" and name "Demo" give "/rec/Demo/".
std::string ArchiveFolder(const TIPCam2& camera) { return camera.RecordDir() + "/" + camera.CamName() + "/"; }

}  // namespace norvista
