// The add-camera dialog "Добавление камеры": the user picks a camera model
// from a menu built from the template trees (Templates/IPCams/ below the
// program folder, beside the program and in its installed data folder),
// sees the model's photo, enters the camera's name, protocol (HTTP or RTSP),
// address, port, path, user name and password (and, for RTSP, the transport
// and the second stream's path), and confirms. The dialog then writes the new
// camera's settings file, cfg/IPCams/<name>.cam below the program folder:
// every setting of the template, with the entered values laid
// over it. The caller loads that file into its new camera.
//
// Qt user-interface thread only. Made per use, shown modally, destroyed
// afterwards. Owns its controls and the model menu; borrows the clock (for
// the temporary camera it writes the file with) and the asker, which must
// outlive it. The rules (checks, the file written) are in NewCamRules.h.
#pragma once

#include <QDialog>
#include <string>

#include "common/CameraFiles.h"
#include "common/Clock.h"
#include "recorder/app/dialogs/Asker.h"
#include "recorder/app/dialogs/CamPropRules.h"
#include "recorder/app/dialogs/NewCamRules.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace norvista {

class TfrmNewCam final : public QDialog {
 public:
  static constexpr const char* kNewCamName = "Новая камера";
  static constexpr const char* kDefaultHost = "192.168.0.20";

  TfrmNewCam(std::string programFolder, const TClock& clock, TAsker& asker, QWidget* parent = nullptr);
  ~TfrmNewCam() override;

  // The chosen template; empty until a model is chosen.
  const std::string& TemplatePath() const { return m_templatePath; }
  // The settings file written on OK; empty before.
  const std::string& CamFile() const { return m_camFile; }
  // Where the file goes: cfg/IPCams below the program folder unless set to
  // another existing folder.
  const std::string& TargetFolder() const { return m_targetFolder; }
  void SetTargetFolder(std::string folder) { m_targetFolder = std::move(folder); }
  // The folder of the program file, whose delivered templates the menu
  // lists beside the program folder's; the running program's unless set.
  const std::string& ProgramDir() const { return m_programDir; }
  void SetProgramDir(std::string folder) { m_programDir = std::move(folder); }

  // The model menu, rebuilt from the template tree each time it opens. Its
  // items carry their kind (1 group, 2 template) and full path as data.
  QMenu* ModelMenu() const { return m_modelMenu; }
  void RebuildModelMenu();
  // What choosing a template item does: remembers it, fills the protocol,
  // the transport, the detection path, the path, port and user name from
  // it, names the model button after it and shows its photo.
  void ChooseTemplate(const std::string& path);

  // "OK": the checks, then the file; closes with OK on success, otherwise
  // reports and stays open (false).
  bool Save();

  QPushButton* ModelButton() const { return m_btnModel; }
  QLineEdit* NameEdit() const { return m_edtName; }
  QLineEdit* HostEdit() const { return m_edtHost; }
  QLineEdit* PortEdit() const { return m_edtPort; }
  QLineEdit* PathEdit() const { return m_edtPath; }
  QLineEdit* UserNameEdit() const { return m_edtUserName; }
  QLineEdit* PasswordEdit() const { return m_edtPassword; }
  // "HTTP", "RTSP"; switching keeps a typed port and swaps 80 and 554.
  QComboBox* ProtocolBox() const { return m_cmbbxProtocol; }
  // "TCP", "UDP"; enabled for RTSP only, as the detection path is.
  QComboBox* TransportBox() const { return m_cmbbxRTSPTransport; }
  QLineEdit* DetectPathEdit() const { return m_edtDetectPath; }
  QLabel* PhotoBox() const { return m_imgPhoto; }
  QPushButton* OkButton() const { return m_btnOk; }
  QPushButton* CancelButton() const { return m_btnCancel; }

 protected:
  // The first showing of each opening puts the defaults in; a window
  // restored from the task bar is shown again and keeps what was typed.
  void showEvent(QShowEvent* e) override;
  void done(int result) override;

 private:
  void OpenModelMenu();
  TCamProtocol ChosenProtocol() const;
  // The protocol box changed: the port follows (PortForProtocol) and the
  // RTSP fields are enabled for RTSP only.
  void ProtocolChanged();
  TNewCamEntry Entry() const;
  QWidget* FieldWidget(TNewCamField field) const;
  void Fail(const QString& text, QWidget* focus);

  std::string m_programFolder;
  std::string m_programDir;
  const TClock& m_clock;
  TAsker& m_asker;
  std::string m_templatePath;
  std::string m_targetFolder;
  std::string m_camFile;
  // Set by the first showing, cleared when the dialog closes.
  bool m_filled = false;

  QPushButton* m_btnModel = nullptr;
  QMenu* m_modelMenu = nullptr;
  QLineEdit* m_edtName = nullptr;
  QLabel* m_imgPhoto = nullptr;
  QLineEdit* m_edtHost = nullptr;
  QLineEdit* m_edtPort = nullptr;
  QLineEdit* m_edtPath = nullptr;
  QLineEdit* m_edtUserName = nullptr;
  QLineEdit* m_edtPassword = nullptr;
  QComboBox* m_cmbbxProtocol = nullptr;
  QComboBox* m_cmbbxRTSPTransport = nullptr;
  QLineEdit* m_edtDetectPath = nullptr;
  QLabel* m_lblDetectPathHint = nullptr;
  // The protocol the port field was last fitted to.
  TCamProtocol m_portProtocol = TCamProtocol::HTTP;
  QPushButton* m_btnOk = nullptr;
  QPushButton* m_btnCancel = nullptr;
};

// Opens the dialog modally over `parent`; the path of the written settings
// file, empty when the user cancelled.
std::string RunNewCamDialog(const std::string& programFolder, const TClock& clock, TAsker& asker,
                            QWidget* parent = nullptr);

}  // namespace norvista
