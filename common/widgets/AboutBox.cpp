/*
 * Builds the modal about dialog: the program picture, product texts, site links, system and memory
 * lines, the licence link, the copying warning and two buttons. Both constructors store
 * desktop-backed OpenUrl and StartProgram callbacks before Build lays out the controls. Every link
 * click and the system button go through these callbacks, so tests can replace them after
 * construction. Build fills the texts once from TVersionInfo, SystemEditionName and
 * ReadMemoryStatus, and the accessors read them back from the labels.
 */
#include "common/widgets/AboutBox.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "common/FormatSettings.h"
#include "common/InstallLayout.h"
#include "common/widgets/SystemInfo.h"
#include "common/widgets/UiCommon.h"

namespace norvista {
namespace {

constexpr const char* kWarningText =
    "Внимание! Эта программа защищена законами об авторском праве\n"
    "и международными соглашениями. Незаконное воспроизведение\n"
    "или распространение программы или любой ее части влечет\n"
    "гражданскую и уголовную ответственность.";

// A label that answers a click with `onClick`.
class TClickLabel : public QLabel {
 public:
  // Passing the parent lets the dialog own the label.
  TClickLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}
  std::function<void()> onClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    // The callback fires only when the left button is released inside the label, so pressing and
    // then dragging out cancels the click; the base handler still runs.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick) onClick();
    QLabel::mouseReleaseEvent(e);
  }
};

// Blue, underlined, with the hand cursor.
void MakeLinkLook(QLabel* label) {
  QFont font = label->font();
  font.setUnderline(true);
  label->setFont(font);
  QPalette palette = label->palette();
  // WindowText is the colour a QLabel draws its text in.
  palette.setColor(QPalette::WindowText, Qt::blue);
  label->setPalette(palette);
  label->setCursor(Qt::PointingHandCursor);
}

}  // namespace

TfrmAboutBox::TfrmAboutBox(const QString& programFile, QWidget* parent)
    : TfrmAboutBox(programFile, BuiltInVersionResource(), parent) {}

TfrmAboutBox::TfrmAboutBox(const QString& programFile, const TVersionResource& resource, QWidget* parent)
    : QDialog(parent) {
  // These defaults are set before Build; OpenUrl or StartProgram may be replaced or emptied later,
  // and each caller checks for an empty function.
  OpenUrl = [](const QUrl& url) { return OpenWithDesktop(url); };
  StartProgram = [](const QString& program) { return QProcess::startDetached(program, {}); };
  Build(programFile, resource);
}

QString TfrmAboutBox::SystemInfoTool() {
  // The system information tools of the common desktops, best first.
  for (const char* tool : {"hardinfo2", "hardinfo", "kinfocenter", "gnome-system-monitor"}) {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(tool));
    if (!path.isEmpty()) return path;
  }
  return {};
}

void TfrmAboutBox::Build(const QString& programFile, const TVersionResource& resource) {
  setObjectName("frmAboutBox");
  setWindowTitle("О программе");
  // The dialog has a fixed size, stays on top and has no context-help button.
  setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint) &
                 ~Qt::WindowContextHelpButtonHint);
  setFont(SystemIconTitleFont());
  // The read-only data of an installed program lives apart from it.
  m_programFolder = QString::fromStdString(ProgramDataFolder(QFileInfo(programFile).absolutePath().toStdString()));

  auto* picture = new QLabel(this);
  picture->setPixmap(ProgramPicture(96));
  picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

  m_lblProductName = new QLabel(this);
  m_lblProductName->setObjectName("lblProductName");
  QFont bold = m_lblProductName->font();
  bold.setBold(true);
  m_lblProductName->setFont(bold);
  m_lblVersion = new QLabel("Версия:", this);
  m_lblVersion->setObjectName("lblVersion");
  m_lblLegal = new QLabel(this);
  m_lblLegal->setObjectName("lblLegal");

  // The caption and the address both open the same site, so either one can be clicked.
  auto* lblCompany = new TClickLabel("Сайт компании:", this);
  lblCompany->setObjectName("lblCompanySite");
  lblCompany->onClick = [this] { OpenCompanySite(); };
  auto* lnkCompany = new TClickLabel(QString::fromStdString(CompanyWebAddress()), this);
  lnkCompany->setObjectName("lnkCompanySite");
  lnkCompany->onClick = [this] { OpenCompanySite(); };
  MakeLinkLook(lnkCompany);
  // The label begins with the Latin letter C, as it always has.
  auto* lblProduct = new TClickLabel("Cайт продукта:", this);
  lblProduct->setObjectName("lblProductSite");
  lblProduct->onClick = [this] { OpenProductSite(); };
  auto* lnkProduct = new TClickLabel(QString::fromStdString(ProductWebAddress()), this);
  lnkProduct->setObjectName("lnkProductSite");
  lnkProduct->onClick = [this] { OpenProductSite(); };
  MakeLinkLook(lnkProduct);

  m_lblSystem = new QLabel(this);
  m_lblSystem->setObjectName("lblSystem");
  m_lblMemory = new QLabel(this);
  m_lblMemory->setObjectName("lblMemory");
  auto* lnkLicense = new TClickLabel("Прочесть лицензионное соглашение", this);
  lnkLicense->setObjectName("lnkLicense");
  lnkLicense->onClick = [this] { OpenLicense(); };
  MakeLinkLook(lnkLicense);
  auto* lblWarning = new QLabel(kWarningText, this);
  lblWarning->setObjectName("lblWarning");

  auto* btnSystem = new QPushButton("О системе...", this);
  btnSystem->setObjectName("btnSystemInfo");
  // Turning auto-default off leaves Enter for Close, which is the default button.
  btnSystem->setAutoDefault(false);
  // Without a system information tool the button has nothing to start.
  btnSystem->setVisible(!SystemInfoTool().isEmpty());
  connect(btnSystem, &QPushButton::clicked, this, [this] { StartSystemInfo(); });
  auto* btnClose = new QPushButton("Закрыть", this);
  btnClose->setObjectName("btnClose");
  btnClose->setDefault(true);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

  auto* sites = new QGridLayout;
  sites->addWidget(lblCompany, 0, 0);
  sites->addWidget(lnkCompany, 0, 1);
  sites->addWidget(lblProduct, 1, 0);
  sites->addWidget(lnkProduct, 1, 1);
  // The empty third column takes all the extra width, which keeps captions and addresses packed to
  // the left.
  sites->setColumnStretch(2, 1);

  auto* texts = new QVBoxLayout;
  texts->addWidget(m_lblProductName);
  texts->addWidget(m_lblVersion);
  texts->addWidget(m_lblLegal);
  texts->addSpacing(8);
  texts->addLayout(sites);
  texts->addSpacing(8);
  texts->addWidget(m_lblSystem);
  texts->addWidget(m_lblMemory);
  texts->addSpacing(8);
  texts->addWidget(lnkLicense);
  texts->addStretch(1);

  auto* top = new QHBoxLayout;
  top->addWidget(picture);
  top->addLayout(texts, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnSystem);
  buttons->addStretch(1);
  buttons->addWidget(btnClose);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(lblWarning);
  layout->addLayout(buttons);
  // The dialog takes its layout's size hint and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  const TVersionInfo info(programFile.toStdString(), resource);
  // If the version resource cannot be read, the title keeps its generic text, the version line
  // shows only its caption, and the product and legal lines stay empty.
  if (info.Valid()) {
    const QString product = QString::fromStdString(info.StringValue("ProductName"));
    setWindowTitle("О программе " + product);
    m_lblProductName->setText(product);
    m_lblVersion->setText("Версия: " + QString::fromStdString(VersionText(info)));
    m_lblLegal->setText(QString::fromStdString(info.StringValue("LegalCopyright")));
  }
  m_lblSystem->setText("Система: " + QString::fromStdString(SystemEditionName()));
  // Memory is read once while the dialog is built and is formatted with the regional settings.
  m_lblMemory->setText(QString::fromStdString(MemoryText(ReadMemoryStatus(), TFormatSettings::Regional())));
}

// Each accessor returns its label's text as currently shown.
QString TfrmAboutBox::ProductNameText() const { return m_lblProductName->text(); }
QString TfrmAboutBox::VersionLineText() const { return m_lblVersion->text(); }
QString TfrmAboutBox::LegalText() const { return m_lblLegal->text(); }
QString TfrmAboutBox::SystemText() const { return m_lblSystem->text(); }
QString TfrmAboutBox::MemoryLineText() const { return m_lblMemory->text(); }

void TfrmAboutBox::OpenProductSite() {
  if (OpenUrl) OpenUrl(QUrl(QString::fromStdString(ProductWebAddress())));
}

void TfrmAboutBox::OpenCompanySite() {
  if (OpenUrl) OpenUrl(QUrl(QString::fromStdString(CompanyWebAddress())));
}

void TfrmAboutBox::OpenLicense() {
  // Whether the document is there is the desktop's business to report.
  if (OpenUrl) OpenUrl(LocalUrl(QDir(m_programFolder).filePath(kLicenseFile)));
}

void TfrmAboutBox::StartSystemInfo() {
  const QString tool = SystemInfoTool();
  // The tool is searched again when clicked; nothing starts if it has gone or StartProgram is
  // empty, and the result is ignored.
  if (!tool.isEmpty() && StartProgram) StartProgram(tool);
}

void ShowAboutBox(QWidget* parent, const QString& programFile) {
  // The dialog lives on the stack: exec blocks until it closes, and the dialog is destroyed on
  // return.
  TfrmAboutBox box(programFile, parent);
  box.exec();
}

}  // namespace norvista
