/*
 * A dialog that adds a new IP camera. The user picks a model template from a menu built from the
 * template folders, then edits the connection fields; Save checks them, writes the camera file and
 * accepts. showEvent fills the defaults once per opening, guarded by m_filled, which done clears.
 * ChooseTemplate reads the template's keys into the fields and remembers its path, and
 * ProtocolChanged keeps the port and the RTSP-only fields in step with the protocol.
 * RunNewCamDialog runs the dialog modally and returns the written file name.
 */
#include "recorder/app/dialogs/NewCamForm.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <functional>

#include "common/FilesUtils.h"
#include "common/IniFile.h"
#include "common/widgets/UiCommon.h"
#include "recorder/app/dialogs/EditFilter.h"
#include "recorder/app/dialogs/ModelTemplates.h"

namespace norvista {
namespace {

constexpr const char* kModelButtonText = "Выберите модель камеры   ";
// These values go into the menu items' data, so they must match TTemplateEntry's kinds.
constexpr int kKindGroup = TTemplateEntry::Group;
constexpr int kKindTemplate = TTemplateEntry::Template;

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Menu captions are shown as they are: "&" would otherwise mark a key.
QString MenuCaption(const std::string& caption) { return Q(caption).replace("&", "&&"); }

}  // namespace

TfrmNewCam::TfrmNewCam(std::string programFolder, const TClock& clock, TAsker& asker, QWidget* parent)
    : QDialog(parent),
      m_programFolder(std::move(programFolder)),
      m_programDir(QCoreApplication::applicationDirPath().toStdString()),
      m_clock(clock),
      m_asker(asker) {
  setObjectName("frmNewCam");
  setWindowTitle("Добавление камеры");
  // Fixed size, with no context-help button in the title bar.
  setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
  setFont(SystemIconTitleFont());

  // The white header band.
  auto* header = new QFrame(this);
  header->setObjectName("pnlHeader");
  header->setAutoFillBackground(true);
  QPalette white = header->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  header->setPalette(white);
  auto* title = new QLabel("Добавление новой IP камеры", header);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  auto* subtitle = new QLabel("Выберите модель камеры и укажите параметры подключения", header);
  auto* picture = new QLabel(header);
  picture->setPixmap(ProgramPicture(48));
  auto* headerTexts = new QVBoxLayout;
  headerTexts->addWidget(title);
  headerTexts->addWidget(subtitle);
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->addLayout(headerTexts, 1);
  headerLayout->addWidget(picture);

  m_btnModel = new QPushButton(kModelButtonText, this);
  m_btnModel->setObjectName("btnModel");
  m_btnModel->setToolTip("Нажмите здесь для выбора модели камеры");
  // The glyph to the right of the text.
  m_btnModel->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
  m_btnModel->setLayoutDirection(Qt::RightToLeft);
  // Stops the button becoming the default when focused, so Enter keeps triggering OK.
  m_btnModel->setAutoDefault(false);
  m_modelMenu = new QMenu(this);
  m_modelMenu->setObjectName("pmModels");
  connect(m_btnModel, &QPushButton::clicked, this, [this] { OpenModelMenu(); });
  // Undoes the pressed look that OpenModelMenu sets, however the menu closes.
  connect(m_modelMenu, &QMenu::aboutToHide, this, [this] { m_btnModel->setDown(false); });

  const auto edit = [this](const char* name, const char* tip) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    if (tip != nullptr) e->setToolTip(tip);
    return e;
  };
  m_edtName = edit("edtName", "Введите здесь имя добавляемой камеры");
  // No length limit; only the characters a file name cannot hold are refused.
  TEditFilter::Install(m_edtName, 0, TEditFilter::kNameRefused);
  m_imgPhoto = new QLabel(this);
  m_imgPhoto->setObjectName("imgPhoto");
  m_imgPhoto->setToolTip("Фотография выбранной камеры");
  m_imgPhoto->setFixedSize(100, 100);
  m_imgPhoto->setScaledContents(true);
  m_imgPhoto->setFrameShape(QFrame::StyledPanel);
  m_edtHost = edit("edtHost", "Введите здесь адрес или имя узла камеры");
  m_edtPort = edit("edtPort", nullptr);
  // At most five digits, enough for any port number.
  TEditFilter::InstallDigits(m_edtPort, 5);
  m_edtPath = edit("edtPath", "Укажите путь для для запроса видео");
  m_edtUserName = edit("edtUserName", "Введите здесь имя пользователя для доступа к камере");
  m_edtPassword = edit("edtPassword", "Введите здесь пароль для доступа к камере");
  m_edtPassword->setEchoMode(QLineEdit::Password);
  m_edtPassword->setStyleSheet("lineedit-password-character: 42");

  m_cmbbxProtocol = new QComboBox(this);
  m_cmbbxProtocol->setObjectName("cmbbxProtocol");
  m_cmbbxProtocol->setToolTip("Протокол, по которому камера передает видео");
  // Item order must equal the enum values, since indices are cast to and from TCamProtocol
  // throughout.
  m_cmbbxProtocol->addItems({CamProtocolName(TCamProtocol::HTTP), CamProtocolName(TCamProtocol::RTSP)});
  m_cmbbxRTSPTransport = new QComboBox(this);
  m_cmbbxRTSPTransport->setObjectName("cmbbxRTSPTransport");
  m_cmbbxRTSPTransport->setToolTip(
      "TCP: видео идет внутри соединения RTSP (надежнее)\nUDP: видео идет отдельными пакетами (меньше задержка)");
  // Same rule for TRtspTransport.
  m_cmbbxRTSPTransport->addItems({RtspTransportName(TRtspTransport::TCP), RtspTransportName(TRtspTransport::UDP)});
  m_edtDetectPath = edit("edtDetectPath", "Укажите путь второго потока камеры для детектора движения");
  m_lblDetectPathHint = new QLabel(kDetectPathHint, this);
  m_lblDetectPathHint->setObjectName("lblDetectPathHint");
  m_lblDetectPathHint->setWordWrap(true);
  // Runs on every index change, including setCurrentIndex from showEvent and ChooseTemplate.
  connect(m_cmbbxProtocol, &QComboBox::currentIndexChanged, this, [this] { ProtocolChanged(); });

  auto* form = new QGridLayout;
  int row = 0;
  // Row 0, spanning all three columns.
  form->addWidget(m_btnModel, row++, 0, 1, 3);
  const auto add = [&](const char* label, QWidget* w) {
    auto* l = new QLabel(label, this);
    l->setBuddy(w);
    form->addWidget(l, row, 0);
    form->addWidget(w, row, 1);
    ++row;
  };
  add("Имя камеры:", m_edtName);
  const int photoRow = row;
  add("Протокол:", m_cmbbxProtocol);
  add("IP адрес камеры или имя узла:", m_edtHost);
  add("Порт:", m_edtPort);
  add("Путь:", m_edtPath);
  add("Имя пользователя:", m_edtUserName);
  add("Пароль:", m_edtPassword);
  add("Транспорт RTSP:", m_cmbbxRTSPTransport);
  add("Путь для детектора:", m_edtDetectPath);
  form->addWidget(m_lblDetectPathHint, row++, 0, 1, 2);
  auto* photoBox = new QVBoxLayout;
  photoBox->addWidget(new QLabel("Фото:", this));
  photoBox->addWidget(m_imgPhoto);
  photoBox->addStretch(1);
  // Column 2, from the name row down to the hint row: with rows 1 to 10 in use, photoRow is 2 and
  // row is 11, so the box starts at row 1 and spans 10 rows.
  form->addLayout(photoBox, photoRow - 1, 2, row - photoRow + 1, 1);
  form->setColumnMinimumWidth(1, 220);

  m_btnOk = new QPushButton("OK", this);
  m_btnOk->setObjectName("btnOk");
  m_btnOk->setToolTip("Сохранить изменения");
  m_btnOk->setDefault(true);
  m_btnCancel = new QPushButton("Отмена", this);
  m_btnCancel->setObjectName("btnCancel");
  m_btnCancel->setToolTip("Не сохранять изменений");
  connect(m_btnOk, &QPushButton::clicked, this, [this] { Save(); });
  connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_btnOk);
  buttons->addWidget(m_btnCancel);

  auto* body = new QVBoxLayout;
  body->addLayout(form);
  body->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(header);
  auto* bodyMargins = new QVBoxLayout;
  bodyMargins->setContentsMargins(9, 9, 9, 9);
  bodyMargins->addLayout(body);
  layout->addLayout(bodyMargins);
  // The dialog takes its layout's size and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

TfrmNewCam::~TfrmNewCam() = default;

void TfrmNewCam::showEvent(QShowEvent* e) {
  const bool opening = !m_filled;
  if (opening) {
    m_filled = true;
    // A name already present is kept; everything else is reset.
    if (m_edtName->text().isEmpty()) m_edtName->setText(kNewCamName);
    m_cmbbxProtocol->setCurrentIndex(static_cast<int>(TCamProtocol::HTTP));
    m_cmbbxRTSPTransport->setCurrentIndex(static_cast<int>(TRtspTransport::TCP));
    m_edtDetectPath->clear();
    m_edtHost->setText(kDefaultHost);
    m_edtPort->setText(QString::number(kCamHttpDefaultPort));
    m_portProtocol = TCamProtocol::HTTP;
    // setCurrentIndex does not signal when the index stays the same, so the port's protocol is set
    // and ProtocolChanged is called here directly.
    ProtocolChanged();
    m_edtUserName->setText("admin");
    m_edtPassword->clear();
  }
  QDialog::showEvent(e);
  // Centred on the screen.
  if (opening) {
    // Done after the base showEvent, and only on opening, so a later show keeps the user's
    // position.
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  }
}

void TfrmNewCam::done(int result) {
  // The next show refills the defaults.
  m_filled = false;
  QDialog::done(result);
}

void TfrmNewCam::RebuildModelMenu() {
  // Rebuilt on every open so templates added on disk appear without a restart.
  m_modelMenu->clear();
  const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
  const QIcon modelIcon(ProgramPicture(16));
  // A std::function lets the lambda call itself for submenus.
  const std::function<void(QMenu*, const std::vector<TTemplateEntry>&)> fill =
      [&](QMenu* menu, const std::vector<TTemplateEntry>& entries) {
        for (const TTemplateEntry& entry : entries) {
          if (entry.kind == TTemplateEntry::Group) {
            QMenu* sub = menu->addMenu(folderIcon, MenuCaption(entry.caption));
            sub->menuAction()->setData(QVariantList{kKindGroup, Q(entry.path)});
            fill(sub, entry.children);
          } else {
            QAction* item = menu->addAction(modelIcon, MenuCaption(entry.caption));
            item->setData(QVariantList{kKindTemplate, Q(entry.path)});
            // Copied because the entries belong to a temporary list that is gone once fill
            // returns.
            const std::string path = entry.path;
            connect(item, &QAction::triggered, this, [this, path] { ChooseTemplate(path); });
          }
        }
      };
  // Folder order sets which copy of a duplicate template is shown.
  fill(m_modelMenu, ScanTemplates(TemplateFolders(m_programFolder, m_programDir)));
}

void TfrmNewCam::OpenModelMenu() {
  RebuildModelMenu();
  // An empty popup would take the next click for itself and leave the
  // button pressed; with nothing to choose the button stays as it is, and
  // the next click looks again.
  if (m_modelMenu->isEmpty()) return;
  m_btnModel->setDown(true);
  m_modelMenu->popup(m_btnModel->mapToGlobal(m_btnModel->rect().bottomLeft()));
}

TCamProtocol TfrmNewCam::ChosenProtocol() const {
  return m_cmbbxProtocol->currentIndex() == static_cast<int>(TCamProtocol::RTSP) ? TCamProtocol::RTSP
                                                                                 : TCamProtocol::HTTP;
}

void TfrmNewCam::ProtocolChanged() {
  const TCamProtocol protocol = ChosenProtocol();
  // PortForProtocol gets the protocol the current port belongs to; m_portProtocol is updated after
  // it so the next change compares with this one.
  m_edtPort->setText(Q(PortForProtocol(S(m_edtPort->text()), m_portProtocol, protocol)));
  m_portProtocol = protocol;
  const bool rtsp = protocol == TCamProtocol::RTSP;
  m_cmbbxRTSPTransport->setEnabled(rtsp);
  m_edtDetectPath->setEnabled(rtsp);
  m_lblDetectPathHint->setEnabled(rtsp);
}

void TfrmNewCam::ChooseTemplate(const std::string& path) {
  m_templatePath = path;
  const TIniFile ini(path);
  const TCamProtocol protocol = ParseCamProtocol(ini.ReadString("Connection", "Protocol", ""));
  // If the index changes, ProtocolChanged rewrites the port; the port is therefore set from the
  // template afterwards, so its value wins.
  m_cmbbxProtocol->setCurrentIndex(static_cast<int>(protocol));
  m_cmbbxRTSPTransport->setCurrentIndex(
      static_cast<int>(ParseRtspTransport(ini.ReadString("Connection", "RTSPTransport", ""))));
  m_edtDetectPath->setText(Q(ini.ReadString("Connection", "DetectPath", "")));
  m_edtPath->setText(Q(ini.ReadString("Connection", "Path", "/")));
  // A missing Port key gives the chosen protocol's default port.
  m_edtPort->setText(QString::number(ini.ReadInteger("Connection", "Port", CamDefaultPort(protocol))));
  m_edtUserName->setText(Q(ini.ReadString("Connection", "Username", "admin")));
  m_btnModel->setText(Q(NameWithoutExt(path)));
  // Cleared first so a template with no photo shows none rather than the previous one.
  m_imgPhoto->clear();
  const std::string photo = TemplatePhoto(path);
  QPixmap picture;
  if (!photo.empty() && picture.load(Q(photo))) m_imgPhoto->setPixmap(picture);
}

void TfrmNewCam::Fail(const QString& text, QWidget* focus) {
  // The message is shown before focus moves, so the focused field is the one to correct.
  m_asker.Error(this, text, "Ошибка");
  if (focus != nullptr) focus->setFocus();
}

TNewCamEntry TfrmNewCam::Entry() const {
  TNewCamEntry e;
  e.templatePath = m_templatePath;
  e.name = S(m_edtName->text());
  e.host = S(m_edtHost->text());
  e.port = S(m_edtPort->text());
  e.path = S(m_edtPath->text());
  e.userName = S(m_edtUserName->text());
  e.password = S(m_edtPassword->text());
  e.protocol = ChosenProtocol();
  e.rtspTransport = m_cmbbxRTSPTransport->currentIndex() == static_cast<int>(TRtspTransport::UDP) ? TRtspTransport::UDP
                                                                                                  : TRtspTransport::TCP;
  e.detectPath = S(m_edtDetectPath->text());
  return e;
}

QWidget* TfrmNewCam::FieldWidget(TNewCamField field) const {
  switch (field) {
    case TNewCamField::None:
      // No field to focus, so Fail leaves focus where it is.
      return nullptr;
    case TNewCamField::Model:
      return m_btnModel;
    case TNewCamField::Name:
      return m_edtName;
    case TNewCamField::Host:
      return m_edtHost;
    case TNewCamField::Port:
      return m_edtPort;
  }
  return nullptr;
}

bool TfrmNewCam::Save() {
  // Recomputed on each attempt from the previous value, since a failed check can be retried.
  m_targetFolder = NewCamTargetFolder(m_targetFolder, m_programFolder);
  const TNewCamEntry entry = Entry();
  if (const TNewCamVerdict verdict = CheckNewCam(entry, m_targetFolder); !verdict.ok()) {
    Fail(Q(verdict.message), FieldWidget(verdict.field));
    return false;
  }
  std::string file;
  // On success the written file's name comes back in `file`.
  if (!WriteNewCamera(entry, m_targetFolder, m_programFolder, m_clock, file).ok()) {
    m_asker.Error(this, kNewCamSaveFailedMessage, kNewCamSaveFailedTitle);
    return false;
  }
  m_camFile = file;
  // accept ends in done, which clears m_filled.
  accept();
  return true;
}

std::string RunNewCamDialog(const std::string& programFolder, const TClock& clock, TAsker& asker, QWidget* parent) {
  TfrmNewCam dialog(programFolder, clock, asker, parent);
  // Cancel or closing the window gives an empty string.
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.CamFile();
}

}  // namespace norvista
