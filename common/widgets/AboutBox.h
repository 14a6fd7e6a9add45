// The about box of both programs: product name, version and legal line from
// the version resource of the program file, the maker's and the product's
// web addresses, the running system, the memory, the licence agreement
// beside the program, and a warning against unauthorised copying.
//
// Qt user-interface thread only. Made per use, shown modally and destroyed;
// its controls are owned by the dialog.
#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>
#include <functional>

#include "common/widgets/VersionInfo.h"

class QLabel;
class QPushButton;

namespace norvista {

class TfrmAboutBox : public QDialog {
 public:
  // The licence file, looked for in the program file's folder.
  static constexpr const char* kLicenseFile = "license.rtf";

  // `programFile` is the running program (its version resource, its folder).
  explicit TfrmAboutBox(const QString& programFile, QWidget* parent = nullptr);
  TfrmAboutBox(const QString& programFile, const TVersionResource& resource, QWidget* parent = nullptr);

  // How links, the licence and the system tool are opened; the desktop's
  // handler unless replaced (tests replace it).
  std::function<bool(const QUrl&)> OpenUrl;
  std::function<bool(const QString& program)> StartProgram;

  // The system information tool found on this machine; empty when none.
  static QString SystemInfoTool();

  // The texts as shown, for those who check them.
  QString ProductNameText() const;
  QString VersionLineText() const;
  QString LegalText() const;
  QString SystemText() const;
  QString MemoryLineText() const;

 private:
  void Build(const QString& programFile, const TVersionResource& resource);
  void OpenProductSite();
  void OpenCompanySite();
  void OpenLicense();
  void StartSystemInfo();

  QString m_programFolder;
  QLabel* m_lblProductName = nullptr;
  QLabel* m_lblVersion = nullptr;
  QLabel* m_lblLegal = nullptr;
  QLabel* m_lblSystem = nullptr;
  QLabel* m_lblMemory = nullptr;
};

// Shows the about box of `programFile` modally over `parent`.
void ShowAboutBox(QWidget* parent, const QString& programFile);

}  // namespace norvista
