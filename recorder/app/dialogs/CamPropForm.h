// The camera properties dialog: every user-facing setting of one camera on
// four tabs (connection, recording and storage limits, motion detection, the
// weekly plan) and the logging switch below them. Showing fills the controls
// from the camera. "ОK" checks the input (the first failure is reported, its
// tab brought to the front and its field focused, and nothing changes), then
// disconnects the camera, writes every value into it, saves its settings
// file (under the new name when the name changed, the old file deleted),
// offers to delete the old archive folder when the archive moved, connects
// an autostart camera again and closes.
//
// The plan grid edits the camera's own plan list: cells painted there are in
// the camera's plan at once, whichever button closes the dialog; they reach
// the file with the camera's next save.
//
// Qt user-interface thread only. Made per use, shown modally, destroyed
// afterwards. Owns its controls (the grid among them); borrows the camera and
// the asker, which must outlive it.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "common/CameraFiles.h"
#include "common/FormatSettings.h"
#include "recorder/app/dialogs/Asker.h"
#include "recorder/app/dialogs/DVRShedulerBar.h"
#include "recorder/camera/IPCam2.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTabWidget;

namespace norvista {

class TfrmCamProp final : public QDialog {
 public:
  static constexpr std::int64_t kMiB = 1048576;

  // The tabs, in order.
  enum TTab { tabConnection = 0, tabRecording = 1, tabMotion = 2, tabSheduler = 3 };

  // `programFolder` holds cfg/IPCams. `nameTaken` (may be empty) tells
  // whether another camera of the running program already has a name, in
  // addition to the settings files on disk.
  TfrmCamProp(TIPCam2& camera, std::string programFolder, std::function<bool(const std::string& name)> nameTaken,
              TAsker& asker, QWidget* parent = nullptr);
  ~TfrmCamProp() override;

  TIPCam2& Camera() { return m_camera; }

  // Called where the camera's display is to be hidden (when the name is
  // stored, and when the display is reset before saving); may be empty.
  std::function<void()> HideDisplay;
  // Asks for a folder for the recordings, starting at `current`; an empty
  // answer leaves the edit alone. The system's folder chooser unless
  // replaced.
  std::function<QString(const QString& current)> ChooseFolder;

  // Fills every control from the camera (showing does this).
  void Fill();
  // "ОK": checks, stores and closes with OK; false when a check failed and
  // the dialog stays open.
  bool Store();

  QTabWidget* Tabs() const { return m_tabs; }
  TDVRShedulerBar* ShedulerBar() const { return m_shedulerBar; }
  QPushButton* OkButton() const { return m_btnOk; }
  QPushButton* CancelButton() const { return m_btnCancel; }
  // Any control by its object name (edtHost, scrlbrFramePause,
  // lblFramePause, chkbxUseProxy, rbRecord, ...).
  template <class T>
  T* Control(const char* name) const {
    return findChild<T*>(QString::fromLatin1(name));
  }

  // The value texts.
  static QString FramePauseText(int ms, const TFormatSettings& fs);
  // value / 10 with up to two decimals, "% (", the segments it means, " сегментов)".
  static QString IntensityText(int value, int columns, int rows, const TFormatSettings& fs);
  // The segments of a grid of columns x rows that a tenth-percent value means,
  // rounded half to even.
  static int SegmentCount(int value, int columns, int rows);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void BuildConnectionTab(QWidget* page);
  void BuildRecordingTab(QWidget* page);
  void BuildMotionTab(QWidget* page);
  void BuildShedulerTab(QWidget* page);
  QScrollBar* Scroll(const char* name, int min, int max, int step, std::function<QString(int)> text);
  void RefreshTexts();
  void UpdateProxyEnabled();
  void BrowseRecordDir();
  bool Check();
  void Fail(const QString& text, TTab tab, QWidget* focus);
  void Apply();

  TIPCam2& m_camera;
  std::string m_programFolder;
  std::function<bool(const std::string&)> m_nameTaken;
  TAsker& m_asker;
  TFormatSettings m_fs = TFormatSettings::Regional();

  QTabWidget* m_tabs = nullptr;
  QGroupBox* m_grpbxProxy = nullptr;
  QCheckBox* m_chkbxUseProxy = nullptr;
  TDVRShedulerBar* m_shedulerBar = nullptr;
  QPushButton* m_btnOk = nullptr;
  QPushButton* m_btnCancel = nullptr;
  // Every scroll bar with its value text.
  std::vector<std::pair<QScrollBar*, std::function<void()>>> m_texts;
};

// Opens the dialog modally over `parent` on its first tab with `caption`
// ("Настройка " + the camera's name); true when it was closed with OK.
bool RunCamPropDialog(TIPCam2& camera, const std::string& programFolder, const QString& caption,
                      std::function<bool(const std::string& name)> nameTaken, TAsker& asker, QWidget* parent = nullptr,
                      std::function<void()> hideDisplay = {});

}  // namespace norvista
