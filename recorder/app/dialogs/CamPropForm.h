// The camera properties dialog: every user-facing setting of one camera on
// four tabs (connection, recording and storage limits, motion detection, the
// weekly plan) and the logging switch below them. The first showing of each
// opening fills the controls from the camera; a window restored from the
// task bar is shown again and keeps the user's edits and tab. "ОK" checks the input (the first failure is reported, its
// tab brought to the front and its field focused, and nothing changes), then
// disconnects the camera, writes every value into it, saves its settings
// file (under the new name when the name changed, the old file deleted),
// offers to delete the old archive folder when the archive moved, connects
// an autostart camera again and closes. A save that fails (a full or
// read-only disk) is reported and the dialog stays open, the camera off and
// its old file as it was; "ОK" again tries again from the same old name and
// folder.
//
// The rules (bounds, checks, the steps on disk) are in CamPropRules.h; the
// dialog maps its controls to them through the pointers it keeps when it
// builds them.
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
#include <vector>

#include "common/CameraFiles.h"
#include "common/FormatSettings.h"
#include "recorder/app/dialogs/Asker.h"
#include "recorder/app/dialogs/CamPropRules.h"
#include "recorder/app/dialogs/DVRShedulerBar.h"
#include "recorder/camera/IPCam2.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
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
  enum TTab {
    tabConnection = static_cast<int>(TCamPropTab::Connection),
    tabRecording = static_cast<int>(TCamPropTab::Recording),
    tabMotion = 2,
    tabSheduler = 3
  };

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

  // Fills every control from the camera (the first showing after opening
  // does this).
  void Fill();
  // "ОK": checks, stores and closes with OK; false when a check or the save
  // failed and the dialog stays open.
  bool Store();

  QTabWidget* Tabs() const { return m_tabs; }
  TDVRShedulerBar* ShedulerBar() const { return m_shedulerBar; }
  QPushButton* OkButton() const { return m_btnOk; }
  QPushButton* CancelButton() const { return m_btnCancel; }
  // Any control by its object name (edtHost, scrlbrFramePause,
  // lblFramePause, chkbxUseProxy, rbRecord, ...), for those who drive the
  // dialog from outside; the dialog itself keeps pointers.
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
  void done(int result) override;

 private:
  struct TValueText {
    QScrollBar* bar;
    QLabel* label;
    std::function<void()> refresh;
  };

  void BuildConnectionTab(QWidget* page);
  void BuildRecordingTab(QWidget* page);
  void BuildMotionTab(QWidget* page);
  void BuildShedulerTab(QWidget* page);
  // A scroll bar over `bound` counted in `unit`s of the stored value, with
  // its value text in a label named after it ("scrlbrFramePause" shows its
  // value in "lblFramePause").
  QScrollBar* Scroll(const char* name, const TSettingBound& bound, double unit, int step,
                     std::function<QString(int)> text);
  // One row of a grid: a caption (label or check box), a scroll bar and its
  // value text.
  void AddScrollRow(QGridLayout* grid, int row, QWidget* caption, QScrollBar* bar);
  QLabel* ValueLabel(const QScrollBar* bar) const;
  void SetTabOrder();
  void RefreshTexts();
  void UpdateProxyEnabled();
  TCamProtocol ChosenProtocol() const;
  // The protocol box changed: the port follows (PortForProtocol), and the
  // fields the protocol does not use are disabled.
  void ProtocolChanged();
  void UpdateProtocolFields();
  void BrowseRecordDir();
  TCamPropEntry Entry() const;
  QWidget* FieldWidget(TCamPropField field) const;
  bool Check();
  void Fail(const QString& text, TTab tab, QWidget* focus);
  // Writes the controls into the camera and stores it; false when its file
  // could not be written (reported).
  bool Apply();

  TIPCam2& m_camera;
  std::string m_programFolder;
  std::function<bool(const std::string&)> m_nameTaken;
  TAsker& m_asker;
  TFormatSettings m_fs = TFormatSettings::Regional();
  // The camera's name and recording folder when the dialog opened: a save
  // that failed and is tried again still renames from them.
  std::string m_originalName;
  std::string m_originalDir;
  // Set by the first showing, cleared when the dialog closes: restoring a
  // minimised dialog shows it again, and must not undo the user's edits.
  bool m_filled = false;

  QTabWidget* m_tabs = nullptr;
  TDVRShedulerBar* m_shedulerBar = nullptr;
  QPushButton* m_btnOk = nullptr;
  QPushButton* m_btnCancel = nullptr;
  // Every scroll bar with its value text.
  std::vector<TValueText> m_texts;

  // "Соединение".
  QLineEdit* m_edtCamName = nullptr;
  QCheckBox* m_chkbxAutostart = nullptr;
  QComboBox* m_cmbbxProtocol = nullptr;
  QComboBox* m_cmbbxRTSPTransport = nullptr;
  // The protocol the port field was last fitted to.
  TCamProtocol m_portProtocol = TCamProtocol::HTTP;
  QLineEdit* m_edtHost = nullptr;
  QLineEdit* m_edtPort = nullptr;
  QLineEdit* m_edtPath = nullptr;
  QLineEdit* m_edtDetectPath = nullptr;
  QLabel* m_lblDetectPathHint = nullptr;
  QLabel* m_lblProxyNotUsed = nullptr;
  QComboBox* m_cmbbxHTTPVersion = nullptr;
  QScrollBar* m_scrlbrFramePause = nullptr;
  QCheckBox* m_chkbxDropFrames = nullptr;
  QCheckBox* m_chkbxBasicAuthorization = nullptr;
  QLineEdit* m_edtImageTimeOut = nullptr;
  QComboBox* m_cmbbxResponseType = nullptr;
  QLineEdit* m_edtUserName = nullptr;
  QLineEdit* m_edtPassword = nullptr;
  QGroupBox* m_grpbxProxy = nullptr;
  QCheckBox* m_chkbxUseProxy = nullptr;
  QLineEdit* m_edtProxyHost = nullptr;
  QLineEdit* m_edtProxyPort = nullptr;
  QLineEdit* m_edtProxyUserName = nullptr;
  QLineEdit* m_edtProxyPassword = nullptr;
  QCheckBox* m_chkbxProxyBasicAuthorization = nullptr;
  // "Параметры записи".
  QCheckBox* m_chkbxEnableRecording = nullptr;
  QLineEdit* m_edtRecordDir = nullptr;
  QScrollBar* m_scrlbrRecordEveryFrame = nullptr;
  QCheckBox* m_chkbxCloseSceneIfTimeOut = nullptr;
  QCheckBox* m_chkbxUseNoMotionInterval = nullptr;
  QScrollBar* m_scrlbrNoMotionInterval = nullptr;
  QCheckBox* m_chkbxUseMaxSceneSize = nullptr;
  QScrollBar* m_scrlbrMaxSceneSize = nullptr;
  QCheckBox* m_chkbxUseMaxSceneDuration = nullptr;
  QScrollBar* m_scrlbrMaxSceneDuration = nullptr;
  QCheckBox* m_chkbxUsePreAlarmRecordingTime = nullptr;
  QScrollBar* m_scrlbrPreAlarmRecordingTime = nullptr;
  QCheckBox* m_chkbxUsePostAlarmRecordingTime = nullptr;
  QScrollBar* m_scrlbrPostAlarmRecordingTime = nullptr;
  QScrollBar* m_scrlbrPreAlarmMaxBufferSize = nullptr;
  QCheckBox* m_chkbxUseMaxSceneAge = nullptr;
  QScrollBar* m_scrlbrMaxSceneAge = nullptr;
  QCheckBox* m_chkbxUseMinDiskFreeSpace = nullptr;
  QScrollBar* m_scrlbrMinDiskFreeSpace = nullptr;
  QCheckBox* m_chkbxUseMaxCameraUsedDiskSpace = nullptr;
  QScrollBar* m_scrlbrMaxCameraUsedDiskSpace = nullptr;
  // "Детектор движения".
  QCheckBox* m_chkbxMotionDetection = nullptr;
  QScrollBar* m_scrlbrAnalyzeEveryFrame = nullptr;
  QScrollBar* m_scrlbrGlobalSensitivity = nullptr;
  QScrollBar* m_scrlbrColumns = nullptr;
  QScrollBar* m_scrlbrRows = nullptr;
  QScrollBar* m_scrlbrThreshold = nullptr;
  QScrollBar* m_scrlbrMaxIntensity = nullptr;
  QCheckBox* m_chkbxShowMotionInfo = nullptr;
  QCheckBox* m_chkbxShowGrid = nullptr;
  QCheckBox* m_chkbxChangeFramePauseOnMotion = nullptr;
  QScrollBar* m_scrlbrFramePauseOnMotion = nullptr;
  QScrollBar* m_scrlbrReturnFramePauseTime = nullptr;
  QCheckBox* m_chkbxFastMotionAnalysis = nullptr;
  // "Планировщик" and below the tabs.
  QCheckBox* m_chkbxShedulerActive = nullptr;
  QCheckBox* m_chkbxLogging = nullptr;
};

// Opens the dialog modally over `parent` on its first tab with `caption`
// ("Настройка " + the camera's name); true when it was closed with OK.
bool RunCamPropDialog(TIPCam2& camera, const std::string& programFolder, const QString& caption,
                      std::function<bool(const std::string& name)> nameTaken, TAsker& asker, QWidget* parent = nullptr,
                      std::function<void()> hideDisplay = {});

}  // namespace norvista
