/*
 * Edits one camera's settings in a modal dialog. The constructor builds four tabs of controls.
 * showEvent fills them from the camera once per opening, and OK runs Check, then Apply, then
 * accept. Scroll bars hold values in their own units (MiB, seconds, tenths of a percent): Fill
 * converts the camera's stored values into those units and Apply converts them back. Each bar's
 * value label is listed in m_texts with a refresh closure, so the label follows the bar and
 * RefreshTexts can redraw them all. Apply disconnects the camera, writes every field, saves
 * through StoreCameraFiles and reconnects only autostart cameras.
 */
#include "recorder/app/dialogs/CamPropForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "common/DateTimeFormat.h"
#include "common/FilesUtils.h"
#include "common/Status.h"
#include "common/TextUtils.h"
#include "common/widgets/UiCommon.h"
#include "recorder/app/dialogs/EditFilter.h"

namespace norvista {
namespace {

// Conversions between std::string and QString; the QString side is taken and given as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }
// The field's text after Trim, copied into its own std::string so that it does not depend on the
// temporary made by S.
std::string Trimmed(const QLineEdit* edit) { return std::string(Trim(S(edit->text()))); }

// The trimmed text as a whole number; `def` when it is none.
std::int32_t WholeNumber(const QLineEdit* edit, std::int32_t def) {
  // The value starts at def and the ternary returns def on failure, so a partly written value is
  // never returned. For example, " 8080 " gives 8080, while "80a" or an empty field gives def.
  std::int32_t value = def;
  return TryStrToInt(Trimmed(edit), value) ? value : def;
}

// Divisors from stored units to scroll bar units: sizes move in steps of kMiB bytes.
constexpr double kMiBUnit = TfrmCamProp::kMiB;
// A bound of 30000 stored milliseconds becomes 30 steps on the bar.
constexpr double kSecondUnit = 1000;  // stored in milliseconds
// A bound of 2.5 stored percent becomes 25 steps on the bar.
constexpr double kTenthUnit = 0.1;    // tenths of a stored percent

// std::nearbyint follows the current rounding mode, which by default rounds halves to even. So
// 12.5 gives 12 and 13.5 gives 14, where std::lround would give 13 and 14.
int RoundEven(double value) { return static_cast<int>(std::nearbyint(value)); }

// A stored 64-bit value as a scroll position (the bar clamps it further).
int ToScroll(std::int64_t value) {
  // Clamping before narrowing keeps a large 64-bit value from wrapping to a negative int. setValue
  // then clamps it again into the bar's range.
  return static_cast<int>(
      std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A stored value as a count of the scroll bar's units.
int ScrollUnits(double bound, double unit) { return static_cast<int>(std::lround(bound / unit)); }

// The helpers below create widgets with a parent, so Qt's parent-child ownership deletes them with
// the dialog. The object names let them be found by name.
QCheckBox* CheckBox(QWidget* parent, const char* name, const char* text) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(name);
  return box;
}

QLineEdit* Edit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  return edit;
}

// With a buddy, the label's mnemonic moves focus to that widget.
QLabel* Label(QWidget* parent, const char* text, QWidget* buddy = nullptr) {
  auto* label = new QLabel(text, parent);
  if (buddy != nullptr) label->setBuddy(buddy);
  return label;
}

// Password echo hides the typed text. The style sheet sets the character shown in its place.
void Mask(QLineEdit* edit) {
  edit->setEchoMode(QLineEdit::Password);
  edit->setStyleSheet("lineedit-password-character: 42");
}

}  // namespace

// The camera and the asker are held by reference, so both must outlive the dialog. The original
// name and folder are taken before any edit. Check uses the name, and StoreCameraFiles uses both
// to find the old settings file and archive.
TfrmCamProp::TfrmCamProp(TIPCam2& camera, std::string programFolder,
                         std::function<bool(const std::string& name)> nameTaken, TAsker& asker, QWidget* parent)
    : QDialog(parent),
      m_camera(camera),
      m_programFolder(std::move(programFolder)),
      m_nameTaken(std::move(nameTaken)),
      m_asker(asker),
      m_originalName(camera.CamName()),
      m_originalDir(camera.RecordDir()) {
  setObjectName("frmCamProp");
  // The fixed-size hint matches the fixed-size layout set below. The context help button is
  // removed from the title bar.
  setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
  setFont(SystemIconTitleFont());
  // A replaceable hook that returns the chosen folder or an empty string. BrowseRecordDir does
  // nothing when the hook is empty.
  ChooseFolder = [this](const QString& current) {
    return QFileDialog::getExistingDirectory(this, "Выберите папку", current, QFileDialog::ShowDirsOnly);
  };

  m_tabs = new QTabWidget(this);
  m_tabs->setObjectName("pgcntrlCamProp");
  // Each page becomes a tab in call order, so the order of the four calls below fixes each page's
  // index. Fill and Fail pass those indices to setCurrentIndex.
  const auto page = [this](const char* name, const char* caption) {
    auto* p = new QWidget(m_tabs);
    p->setObjectName(name);
    m_tabs->addTab(p, caption);
    return p;
  };
  // Each builder stores its controls in members. SetTabOrder reads those members, so it must run
  // after all four builders.
  BuildConnectionTab(page("tbshtConnection", "Соединение"));
  BuildRecordingTab(page("tbshtRecording", "Параметры записи"));
  BuildMotionTab(page("tbshtMotion", "Детектор движения"));
  BuildShedulerTab(page("tbshtSheduler", "Планировщик"));

  m_chkbxLogging = CheckBox(this, "chkbxLogging", "Протоколирование событий");
  m_btnOk = new QPushButton("ОK", this);
  m_btnOk->setObjectName("btnOk");
  m_btnOk->setDefault(true);
  m_btnCancel = new QPushButton("Отмена", this);
  m_btnCancel->setObjectName("btnCancel");
  // OK goes through Store, which accepts only when both Check and Apply succeed; otherwise the
  // dialog stays open. Cancel rejects without touching the camera.
  connect(m_btnOk, &QPushButton::clicked, this, [this] { Store(); });
  connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(m_chkbxLogging);
  bottom->addStretch(1);
  bottom->addWidget(m_btnOk);
  bottom->addWidget(m_btnCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_tabs);
  layout->addLayout(bottom);
  // The dialog's size follows the layout's size hint and cannot be changed by the user.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  SetTabOrder();
}

void TfrmCamProp::SetTabOrder() {
  // Each tab's controls in the order they are listed on it (a switch before
  // the scroll bar it governs), then the logging switch and the buttons.
  QWidget* const order[] = {
      m_edtCamName, m_chkbxAutostart, m_cmbbxProtocol, m_cmbbxRTSPTransport, m_edtHost, m_edtPort, m_edtPath,
      m_edtDetectPath, m_cmbbxHTTPVersion, m_scrlbrFramePause, m_chkbxDropFrames, m_chkbxBasicAuthorization,
      m_edtImageTimeOut, m_cmbbxResponseType, m_edtUserName, m_edtPassword, m_chkbxUseProxy, m_edtProxyHost,
      m_edtProxyPort, m_edtProxyUserName, m_edtProxyPassword, m_chkbxProxyBasicAuthorization,
      // "Параметры записи".
      m_chkbxEnableRecording, m_edtRecordDir, Control<QPushButton>("btnRecordDir"), m_scrlbrRecordEveryFrame,
      m_chkbxCloseSceneIfTimeOut, m_chkbxUseNoMotionInterval, m_scrlbrNoMotionInterval, m_chkbxUseMaxSceneSize,
      m_scrlbrMaxSceneSize, m_chkbxUseMaxSceneDuration, m_scrlbrMaxSceneDuration, m_chkbxUsePreAlarmRecordingTime,
      m_scrlbrPreAlarmRecordingTime, m_chkbxUsePostAlarmRecordingTime, m_scrlbrPostAlarmRecordingTime,
      m_scrlbrPreAlarmMaxBufferSize, m_chkbxUseMaxSceneAge, m_scrlbrMaxSceneAge, m_chkbxUseMinDiskFreeSpace,
      m_scrlbrMinDiskFreeSpace, m_chkbxUseMaxCameraUsedDiskSpace, m_scrlbrMaxCameraUsedDiskSpace,
      // "Детектор движения".
      m_chkbxMotionDetection, m_scrlbrAnalyzeEveryFrame, m_scrlbrGlobalSensitivity, m_scrlbrColumns, m_scrlbrRows,
      m_scrlbrThreshold, m_scrlbrMaxIntensity, m_chkbxShowMotionInfo, m_chkbxShowGrid, m_chkbxChangeFramePauseOnMotion,
      m_scrlbrFramePauseOnMotion, m_scrlbrReturnFramePauseTime, m_chkbxFastMotionAnalysis,
      // "Планировщик".
      m_chkbxShedulerActive, m_shedulerBar, Control<QRadioButton>("rbDisconnect"), Control<QRadioButton>("rbConnect"),
      Control<QRadioButton>("rbRecord"), Control<QRadioButton>("rbAlarmRecord"),
      // Below the tabs.
      m_chkbxLogging, m_btnOk, m_btnCancel};
  // Chains each widget to the next one, which takes one call fewer than there are entries. A
  // widget left out of the array keeps its place in Qt's default order.
  for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

TfrmCamProp::~TfrmCamProp() = default;

// Builds a horizontal bar and its value label from a bound given in stored units. It does not
// place them: the caller adds the bar, and the label from ValueLabel, to a layout.
QScrollBar* TfrmCamProp::Scroll(const char* name, const TSettingBound& bound, double unit, int step,
                                std::function<QString(int)> text) {
  // Stored bounds are divided by unit and rounded. For example, a bound of 0 to 60000 ms with
  // kSecondUnit gives a range of 0 to 60.
  const int min = ScrollUnits(bound.min, unit);
  const int max = ScrollUnits(bound.max, unit);
  auto* bar = new QScrollBar(Qt::Horizontal, this);
  bar->setObjectName(name);
  bar->setRange(min, max);
  bar->setSingleStep(step);
  // The page step is a tenth of the range, rounded down to a multiple of step, and never less than
  // step. A range of 0 to 1000 with step 10 gives 1000 / 10 / 10 * 10 = 100. A range of 1 to 20
  // with step 1 gives 19 / 10 = 1.
  bar->setPageStep(std::max(step, (max - min) / 10 / step * step));
  bar->setMinimumWidth(160);
  // Reached with Tab and moved with the arrow keys, like any other control.
  // A bar here sets a value, as a slider does: Right moves the thumb right,
  // to a higher value (Qt's scroll bars invert their keys by default).
  bar->setFocusPolicy(Qt::StrongFocus);
  bar->setInvertedControls(false);
  // "scrlbrFramePause" shows its value in "lblFramePause".
  auto* value = new QLabel(this);
  // Skips the first six characters of the name, so every name passed here must begin with
  // "scrlbr".
  value->setObjectName(QStringLiteral("lbl") + QString::fromLatin1(name + 6));
  value->setMinimumWidth(150);
  // The closure holds the two pointers and a copy of text. Text functions that capture this read
  // m_fs and other bars each time they run, not once.
  const auto refresh = [bar, value, text] { value->setText(text(bar->value())); };
  connect(bar, &QScrollBar::valueChanged, this, refresh);
  // Recorded so that ValueLabel can find the label and RefreshTexts can redraw every label.
  m_texts.push_back({bar, value, refresh});
  // Runs text at once so the label has content before Fill. Anything the text function reads must
  // therefore already exist when the bar is made.
  refresh();
  return bar;
}

// The rate is 1000 / ms. For example, 40 ms gives 25 fps. A pause of 0 or less shows 0 fps instead
// of dividing by zero.
QString TfrmCamProp::FramePauseText(int ms, const TFormatSettings& fs) {
  const double fps = ms > 0 ? 1000.0 / ms : 0;
  return QString::number(ms) + " мсек (< " + Q(FloatToStrRounded(fps, 2, fs)) + " fps)";
}

// value is in tenths of a percent of the columns × rows segments. For example, 10 × 8 with value
// 125 (12.5%) gives 80 / 100 × 12.5 = 10. A 7 × 7 grid with the same value gives 6.125, which
// rounds to 6.
int TfrmCamProp::SegmentCount(int value, int columns, int rows) {
  return RoundEven(columns * rows / 100.0 * (value / 10.0));
}

// value / 10.0 turns tenths back into a percent. The segment count in brackets is computed for the
// grid size passed in.
QString TfrmCamProp::IntensityText(int value, int columns, int rows, const TFormatSettings& fs) {
  return Q(FloatToStrRounded(value / 10.0, 2, fs)) + "% " + "(" + QString::number(SegmentCount(value, columns, rows)) +
         " сегментов)";
}

// A linear search through the bars made by Scroll. It returns null for a bar that Scroll did not
// create.
QLabel* TfrmCamProp::ValueLabel(const QScrollBar* bar) const {
  for (const TValueText& t : m_texts) {
    if (t.bar == bar) return t.label;
  }
  return nullptr;
}

// Puts the caption, the bar and its value label in columns 0, 1 and 2 of one grid row.
void TfrmCamProp::AddScrollRow(QGridLayout* grid, int row, QWidget* caption, QScrollBar* bar) {
  grid->addWidget(caption, row, 0);
  grid->addWidget(bar, row, 1);
  grid->addWidget(ValueLabel(bar), row, 2);
}

void TfrmCamProp::BuildConnectionTab(QWidget* page) {
  using B = TCamPropBounds;
  m_edtCamName = Edit(page, "edtCamName");
  m_edtCamName->setToolTip("Уникальное имя камеры");
  TEditFilter::Install(m_edtCamName, 0, TEditFilter::kNameRefused);
  m_chkbxAutostart = CheckBox(page, "chkbxAutostart", "Автоподключение при старте программы");

  auto* connection = new QGroupBox("Параметры соединения", page);
  connection->setObjectName("grpbxConnection");
  m_cmbbxProtocol = new QComboBox(connection);
  m_cmbbxProtocol->setObjectName("cmbbxProtocol");
  // Items are added in the order of TCamProtocol's values, because ChosenProtocol and Fill convert
  // directly between the enum and the item index.
  m_cmbbxProtocol->addItems({CamProtocolName(TCamProtocol::HTTP), CamProtocolName(TCamProtocol::RTSP)});
  m_cmbbxRTSPTransport = new QComboBox(connection);
  m_cmbbxRTSPTransport->setObjectName("cmbbxRTSPTransport");
  m_cmbbxRTSPTransport->setToolTip(
      "TCP: видео идет внутри соединения RTSP (надежнее)\nUDP: видео идет отдельными пакетами (меньше задержка)");
  // The same holds here: Fill casts TRtspTransport to the index, and Apply compares the index with
  // UDP's value.
  m_cmbbxRTSPTransport->addItems({RtspTransportName(TRtspTransport::TCP), RtspTransportName(TRtspTransport::UDP)});
  m_edtDetectPath = Edit(connection, "edtDetectPath");
  m_edtDetectPath->setToolTip("Путь второго потока камеры для детектора движения");
  TEditFilter::Install(m_edtDetectPath, 100);
  m_lblDetectPathHint = Label(connection, kDetectPathHint);
  m_lblDetectPathHint->setObjectName("lblDetectPathHint");
  m_lblDetectPathHint->setWordWrap(true);
  // Connected only after addItems. Adding the first item changes the index from -1 to 0, and
  // ProtocolChanged at that point would reach m_edtPort before it exists.
  connect(m_cmbbxProtocol, &QComboBox::currentIndexChanged, this, [this] { ProtocolChanged(); });
  m_edtHost = Edit(connection, "edtHost");
  TEditFilter::Install(m_edtHost, 100);
  m_edtPort = Edit(connection, "edtPort");
  TEditFilter::InstallDigits(m_edtPort, 5);
  m_edtPath = Edit(connection, "edtPath");
  TEditFilter::Install(m_edtPath, 100);
  m_cmbbxHTTPVersion = new QComboBox(connection);
  m_cmbbxHTTPVersion->setObjectName("cmbbxHTTPVersion");
  // Fill maps "1.0" to index 0 and any other version to 1. Apply stores the item's text itself.
  m_cmbbxHTTPVersion->addItems({"1.0", "1.1"});
  // The bar is made with the dialog as its parent. Adding it to the grid below moves it into the
  // group.
  m_scrlbrFramePause =
      Scroll("scrlbrFramePause", B::FramePause, 1, 1, [this](int v) { return FramePauseText(v, m_fs); });
  m_chkbxDropFrames = CheckBox(connection, "chkbxDropFrames", "Отбрасывать лишние кадры");
  m_chkbxBasicAuthorization = CheckBox(connection, "chkbxBasicAuthorization", "Использовать HTTP авторизацию:");
  m_edtImageTimeOut = Edit(connection, "edtImageTimeOut");
  TEditFilter::InstallDigits(m_edtImageTimeOut, 6);
  m_cmbbxResponseType = new QComboBox(connection);
  m_cmbbxResponseType->setObjectName("cmbbxResponseType");
  // Index 0 stands for response type 1 and index 1 for type 2, in both Fill and Apply.
  m_cmbbxResponseType->addItems({"Обычный", "Совместимость"});
  m_edtUserName = Edit(connection, "edtUserName");
  TEditFilter::Install(m_edtUserName, 15);
  m_edtPassword = Edit(connection, "edtPassword");
  TEditFilter::Install(m_edtPassword, 15);
  Mask(m_edtPassword);

  // A four-column grid: r moves to the next row only on the last widget of each row.
  auto* c = new QGridLayout(connection);
  int r = 0;
  c->addWidget(Label(connection, "Протокол", m_cmbbxProtocol), r, 0);
  c->addWidget(m_cmbbxProtocol, r, 1);
  c->addWidget(Label(connection, "Транспорт", m_cmbbxRTSPTransport), r, 2);
  c->addWidget(m_cmbbxRTSPTransport, r++, 3);
  c->addWidget(Label(connection, "Хост:", m_edtHost), r, 0);
  c->addWidget(m_edtHost, r++, 1, 1, 3);
  c->addWidget(Label(connection, "Порт", m_edtPort), r, 0);
  c->addWidget(m_edtPort, r, 1);
  c->addWidget(Label(connection, "HTTP", m_cmbbxHTTPVersion), r, 2);
  c->addWidget(m_cmbbxHTTPVersion, r++, 3);
  c->addWidget(Label(connection, "URI", m_edtPath), r, 0);
  c->addWidget(m_edtPath, r++, 1, 1, 3);
  c->addWidget(Label(connection, "URI детектора", m_edtDetectPath), r, 0);
  c->addWidget(m_edtDetectPath, r++, 1, 1, 3);
  c->addWidget(m_lblDetectPathHint, r++, 0, 1, 4);
  // The frame pause row differs from AddScrollRow: its caption spans all four columns, the bar
  // fills columns 0 and 1 below it, and the value label fills columns 2 and 3.
  c->addWidget(Label(connection, "Пауза между кадрами (частота кадров):", m_scrlbrFramePause), r++, 0, 1, 4);
  c->addWidget(m_scrlbrFramePause, r, 0, 1, 2);
  c->addWidget(ValueLabel(m_scrlbrFramePause), r++, 2, 1, 2);
  c->addWidget(m_chkbxDropFrames, r++, 0, 1, 4);
  c->addWidget(Label(connection, "Таймаут (мсек)", m_edtImageTimeOut), r, 0);
  c->addWidget(m_edtImageTimeOut, r, 1);
  c->addWidget(Label(connection, "Режим", m_cmbbxResponseType), r, 2);
  c->addWidget(m_cmbbxResponseType, r++, 3);
  c->addWidget(m_chkbxBasicAuthorization, r++, 0, 1, 4);
  c->addWidget(Label(connection, "Пользователь", m_edtUserName), r, 0);
  c->addWidget(m_edtUserName, r, 1);
  c->addWidget(Label(connection, "Пароль", m_edtPassword), r, 2);
  c->addWidget(m_edtPassword, r++, 3);
  // The stretch on the row after the last one keeps the rows packed at the top.
  c->setRowStretch(r, 1);

  m_grpbxProxy = new QGroupBox("HTTP прокси-сервер", page);
  m_grpbxProxy->setObjectName("grpbxProxy");
  m_chkbxUseProxy = CheckBox(m_grpbxProxy, "chkbxUseProxy", "Использовать Proxy-сервер");
  m_edtProxyHost = Edit(m_grpbxProxy, "edtProxyHost");
  m_edtProxyPort = Edit(m_grpbxProxy, "edtProxyPort");
  m_edtProxyUserName = Edit(m_grpbxProxy, "edtProxyUserName");
  TEditFilter::Install(m_edtProxyUserName, 15);
  m_edtProxyPassword = Edit(m_grpbxProxy, "edtProxyPassword");
  TEditFilter::Install(m_edtProxyPassword, 15);
  Mask(m_edtProxyPassword);
  m_chkbxProxyBasicAuthorization =
      CheckBox(m_grpbxProxy, "chkbxProxyBasicAuthorization", "Использовать Proxy авторизацию");
  auto* p = new QGridLayout(m_grpbxProxy);
  p->addWidget(m_chkbxUseProxy, 0, 0, 1, 2);
  p->addWidget(Label(m_grpbxProxy, "Хост Proxy", m_edtProxyHost), 1, 0);
  p->addWidget(m_edtProxyHost, 1, 1);
  p->addWidget(Label(m_grpbxProxy, "Порт Proxy", m_edtProxyPort), 2, 0);
  p->addWidget(m_edtProxyPort, 2, 1);
  p->addWidget(Label(m_grpbxProxy, "Proxy пользователь", m_edtProxyUserName), 3, 0);
  p->addWidget(m_edtProxyUserName, 3, 1);
  p->addWidget(Label(m_grpbxProxy, "Proxy Пароль", m_edtProxyPassword), 4, 0);
  p->addWidget(m_edtProxyPassword, 4, 1);
  p->addWidget(m_chkbxProxyBasicAuthorization, 5, 0, 1, 2);
  p->setRowStretch(6, 1);
  // Enabling the proxy fields follows the switch as it is clicked. Fill also calls
  // UpdateProxyEnabled itself, because setChecked with an unchanged state emits no toggled signal.
  connect(m_chkbxUseProxy, &QCheckBox::toggled, this, [this] { UpdateProxyEnabled(); });

  auto* top = new QHBoxLayout;
  top->addWidget(Label(page, "Имя камеры", m_edtCamName));
  top->addWidget(m_edtCamName, 1);
  top->addWidget(m_chkbxAutostart);
  // Beside the proxy's group, which RTSP does not use, so that a disabled
  // group is explained.
  m_lblProxyNotUsed = Label(page, kProxyNotForRtspText);
  // Hidden until UpdateProtocolFields shows it for RTSP.
  m_lblProxyNotUsed->setObjectName("lblProxyNotUsed");
  m_lblProxyNotUsed->setWordWrap(true);
  m_lblProxyNotUsed->hide();
  auto* proxyColumn = new QVBoxLayout;
  proxyColumn->addWidget(m_grpbxProxy);
  proxyColumn->addWidget(m_lblProxyNotUsed);
  auto* groups = new QHBoxLayout;
  // The connection group gets three parts of the width and the proxy column two.
  groups->addWidget(connection, 3);
  groups->addLayout(proxyColumn, 2);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(top);
  layout->addLayout(groups);
}

void TfrmCamProp::BuildRecordingTab(QWidget* page) {
  using B = TCamPropBounds;
  m_chkbxEnableRecording = CheckBox(page, "chkbxEnableRecording", "Включить запись");
  m_edtRecordDir = Edit(page, "edtRecordDir");
  auto* browse = new QPushButton("...", page);
  browse->setObjectName("btnRecordDir");
  // Without auto-default, this button does not become the default when it has focus, so Enter
  // keeps going to OK.
  browse->setAutoDefault(false);
  connect(browse, &QPushButton::clicked, this, [this] { BrowseRecordDir(); });
  const auto plain = [](int v) { return QString::number(v); };
  // The MiB count is widened to 64 bits before multiplying by kMiB, so large sizes are computed
  // without int overflow.
  const auto size = [this](int v) { return Q(SizeText(static_cast<std::int64_t>(v) * kMiB, m_fs)); };
  const auto seconds = [](int v) { return QString::number(v) + " cек"; };
  m_scrlbrRecordEveryFrame = Scroll("scrlbrRecordEveryFrame", B::RecordEveryFrame, 1, 1, plain);

  auto* newFile = new QGroupBox("Создавать новый файл если:", page);
  m_chkbxCloseSceneIfTimeOut = CheckBox(newFile, "chkbxCloseSceneIfTimeOut", "Потеря соединения с камерой");
  auto* n = new QGridLayout(newFile);
  n->addWidget(m_chkbxCloseSceneIfTimeOut, 0, 0, 1, 3);
  m_scrlbrNoMotionInterval = Scroll("scrlbrNoMotionInterval", B::NoMotionInterval, 1, 1, seconds);
  m_chkbxUseNoMotionInterval = CheckBox(newFile, "chkbxUseNoMotionInterval", "Не было движения:");
  AddScrollRow(n, 1, m_chkbxUseNoMotionInterval, m_scrlbrNoMotionInterval);
  // The size bounds are stored in bytes, so kMiBUnit makes each step on the bar one MiB.
  m_scrlbrMaxSceneSize = Scroll("scrlbrMaxSceneSize", B::MaxSceneSize, kMiBUnit, 1, size);
  m_chkbxUseMaxSceneSize = CheckBox(newFile, "chkbxUseMaxSceneSize", "Размер файла больше чем:");
  AddScrollRow(n, 2, m_chkbxUseMaxSceneSize, m_scrlbrMaxSceneSize);
  m_scrlbrMaxSceneDuration =
      Scroll("scrlbrMaxSceneDuration", B::MaxSceneDuration, 1, 1, [](int v) { return QString::number(v) + " минут"; });
  m_chkbxUseMaxSceneDuration = CheckBox(newFile, "chkbxUseMaxSceneDuration", "Длительность записи более:");
  AddScrollRow(n, 3, m_chkbxUseMaxSceneDuration, m_scrlbrMaxSceneDuration);

  auto* cache = new QGroupBox("Кэширование записи", page);
  auto* k = new QGridLayout(cache);
  m_scrlbrPreAlarmRecordingTime =
      Scroll("scrlbrPreAlarmRecordingTime", B::PreAlarmRecordingTime, kSecondUnit, 1, seconds);
  m_chkbxUsePreAlarmRecordingTime = CheckBox(cache, "chkbxUsePreAlarmRecordingTime", "До старта записи:");
  AddScrollRow(k, 0, m_chkbxUsePreAlarmRecordingTime, m_scrlbrPreAlarmRecordingTime);
  m_scrlbrPostAlarmRecordingTime =
      Scroll("scrlbrPostAlarmRecordingTime", B::PostAlarmRecordingTime, kSecondUnit, 1, seconds);
  m_chkbxUsePostAlarmRecordingTime = CheckBox(cache, "chkbxUsePostAlarmRecordingTime", "После остановки записи:");
  AddScrollRow(k, 1, m_chkbxUsePostAlarmRecordingTime, m_scrlbrPostAlarmRecordingTime);
  m_scrlbrPreAlarmMaxBufferSize = Scroll("scrlbrPreAlarmMaxBufferSize", B::PreAlarmMaxBufferSize, kMiBUnit, 1, size);
  AddScrollRow(k, 2, Label(cache, "Максимальный размер буфера:"), m_scrlbrPreAlarmMaxBufferSize);

  auto* remove = new QGroupBox("Удалять файлы если:", page);
  auto* r = new QGridLayout(remove);
  m_scrlbrMaxSceneAge =
      Scroll("scrlbrMaxSceneAge", B::MaxSceneAge, 1, 1, [](int v) { return QString::number(v) + " Дней"; });
  m_chkbxUseMaxSceneAge = CheckBox(remove, "chkbxUseMaxSceneAge", "Файл старше чем:");
  AddScrollRow(r, 0, m_chkbxUseMaxSceneAge, m_scrlbrMaxSceneAge);
  // A step of 10 makes the arrow keys move 10 MiB at a time. The page step is rounded to a
  // multiple of 10 as well.
  m_scrlbrMinDiskFreeSpace = Scroll("scrlbrMinDiskFreeSpace", B::MinDiskFreeSpace, kMiBUnit, 10, size);
  m_chkbxUseMinDiskFreeSpace = CheckBox(remove, "chkbxUseMinDiskFreeSpace", "Места на диске меньше чем:");
  AddScrollRow(r, 1, m_chkbxUseMinDiskFreeSpace, m_scrlbrMinDiskFreeSpace);
  m_scrlbrMaxCameraUsedDiskSpace =
      Scroll("scrlbrMaxCameraUsedDiskSpace", B::MaxCameraUsedDiskSpace, kMiBUnit, 10, size);
  m_chkbxUseMaxCameraUsedDiskSpace = CheckBox(remove, "chkbxUseMaxCameraUsedDiskSpace", "Занято более:");
  AddScrollRow(r, 2, m_chkbxUseMaxCameraUsedDiskSpace, m_scrlbrMaxCameraUsedDiskSpace);

  auto* folder = new QHBoxLayout;
  folder->addWidget(Label(page, "Папка для записи:", m_edtRecordDir));
  folder->addWidget(m_edtRecordDir, 1);
  folder->addWidget(browse);
  // A separate grid, so that this row's columns do not line up with the group boxes below it.
  auto* every = new QGridLayout;
  AddScrollRow(every, 0, Label(page, "Записывать каждый N - ый кадр", m_scrlbrRecordEveryFrame),
               m_scrlbrRecordEveryFrame);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(m_chkbxEnableRecording);
  layout->addLayout(folder);
  layout->addLayout(every);
  layout->addWidget(newFile);
  layout->addWidget(cache);
  layout->addWidget(remove);
}

void TfrmCamProp::BuildMotionTab(QWidget* page) {
  using B = TCamPropBounds;
  m_chkbxMotionDetection = CheckBox(page, "chkbxMotionDetection", "Включить детектор движения");
  const auto pieces = [](int v) { return QString::number(v) + " шт"; };
  // Reads the current grid size, so these labels show how many segments a percentage amounts to.
  const auto intensity = [this](int v) {
    return IntensityText(v, m_scrlbrColumns->value(), m_scrlbrRows->value(), m_fs);
  };
  auto* top = new QGridLayout;
  m_scrlbrAnalyzeEveryFrame =
      Scroll("scrlbrAnalyzeEveryFrame", B::AnalyzeEveryFrame, 1, 1, [](int v) { return QString::number(v); });
  AddScrollRow(top, 0, Label(page, "Обработка каждого N-го кадра:"), m_scrlbrAnalyzeEveryFrame);
  // Sensitivity is a percent kept in tenths: 2.5% sits at 25 on the bar.
  m_scrlbrGlobalSensitivity = Scroll("scrlbrGlobalSensitivity", B::GlobalSensitivity, kTenthUnit, 1,
                                     [this](int v) { return Q(FloatToStrRounded(v / 10.0, 2, m_fs)) + "%"; });
  AddScrollRow(top, 1, Label(page, "Порог сегмента:"), m_scrlbrGlobalSensitivity);
  m_scrlbrColumns = Scroll("scrlbrColumns", B::Columns, 1, 1, pieces);
  AddScrollRow(top, 2, Label(page, "X сегментов:"), m_scrlbrColumns);
  m_scrlbrRows = Scroll("scrlbrRows", B::Rows, 1, 1, pieces);
  AddScrollRow(top, 3, Label(page, "Y сегментов:"), m_scrlbrRows);

  auto* suppress = new QGroupBox("Подавить сигнал движения, если:", page);
  auto* s = new QGridLayout(suppress);
  // Scroll calls the text function at once, and intensity reads m_scrlbrColumns and m_scrlbrRows.
  // Both bars must therefore be created before this one.
  m_scrlbrThreshold = Scroll("scrlbrThreshold", B::Threshold, kTenthUnit, 1, intensity);
  AddScrollRow(s, 0, Label(suppress, "Значение движения менее:"), m_scrlbrThreshold);
  m_scrlbrMaxIntensity = Scroll("scrlbrMaxIntensity", B::MaxIntensity, kTenthUnit, 1, intensity);
  AddScrollRow(s, 1, Label(suppress, "Значение движения более:"), m_scrlbrMaxIntensity);
  // The segment counts follow the grid size.
  const auto refreshIntensity = [this] {
    // Only the two labels that show a segment count depend on the grid size.
    for (TValueText& t : m_texts) {
      if (t.bar == m_scrlbrThreshold || t.bar == m_scrlbrMaxIntensity) t.refresh();
    }
  };
  // A change to either dimension redraws both intensity labels.
  connect(m_scrlbrColumns, &QScrollBar::valueChanged, this, refreshIntensity);
  connect(m_scrlbrRows, &QScrollBar::valueChanged, this, refreshIntensity);

  auto* other = new QGroupBox("Прочее:", page);
  auto* o = new QGridLayout(other);
  m_chkbxShowMotionInfo = CheckBox(other, "chkbxShowMotionInfo", "Отображать сегменты с движением");
  o->addWidget(m_chkbxShowMotionInfo, 0, 0, 1, 3);
  m_chkbxShowGrid = CheckBox(other, "chkbxShowGrid", "Отображать сетку");
  o->addWidget(m_chkbxShowGrid, 1, 0, 1, 3);
  m_chkbxChangeFramePauseOnMotion = CheckBox(other, "chkbxChangeFramePauseOnMotion", "Изменить паузу между кадрами");
  // The switch takes two columns, and its continuation text sits in the third.
  o->addWidget(m_chkbxChangeFramePauseOnMotion, 2, 0, 1, 2);
  o->addWidget(Label(other, "при срабатывании детектора"), 2, 2);
  m_scrlbrFramePauseOnMotion = Scroll("scrlbrFramePauseOnMotion", B::FramePauseOnMotion, 1, 1,
                                      [this](int v) { return FramePauseText(v, m_fs); });
  AddScrollRow(o, 3, Label(other, "Новая пауза между кадрами:"), m_scrlbrFramePauseOnMotion);
  m_scrlbrReturnFramePauseTime = Scroll("scrlbrReturnFramePauseTime", B::ReturnFramePauseTime, 1, 1,
                                        [](int v) { return QString::number(v) + " секунд"; });
  AddScrollRow(o, 4, Label(other, "Вернуть прежнее значение через:"), m_scrlbrReturnFramePauseTime);
  m_chkbxFastMotionAnalysis = CheckBox(other, "chkbxFastMotionAnalysis", "Быстрый анализ по уменьшенному кадру");
  o->addWidget(m_chkbxFastMotionAnalysis, 5, 0, 1, 3);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(m_chkbxMotionDetection);
  layout->addLayout(top);
  layout->addWidget(suppress);
  layout->addWidget(other);
  layout->addStretch(1);
}

void TfrmCamProp::BuildShedulerTab(QWidget* page) {
  m_chkbxShedulerActive = CheckBox(page, "chkbxShedulerActive", "Включить планировщик");
  auto* panel = new QWidget(page);
  panel->setObjectName("pnlSheduler");
  // The panel has no layout. The bar is placed by hand at the same fixed size.
  panel->setFixedSize(477, 182);
  m_shedulerBar = new TDVRShedulerBar(panel);
  m_shedulerBar->setGeometry(0, 0, 477, 182);

  auto* jobs = new QGridLayout;
  struct TJobButton {
    const char* name;
    const char* text;
    QColor color;
    TJobType job;
  };
  // Each job has a colour swatch beside its radio button. The buttons share the page as their
  // parent, so Qt makes them mutually exclusive.
  const TJobButton buttons[] = {
      {"rbDisconnect", "Отключено", Qt::white, jtDisconnect},
      {"rbConnect", "Просмотр", QColor(0, 128, 0), jtConnect},
      {"rbRecord", "Просмотр и запись", QColor(255, 0, 0), jtRecord},
      {"rbAlarmRecord", "Просмотр и запись по детектору", QColor(255, 255, 0), jtAlarmRecord},
  };
  int row = 0;
  for (const TJobButton& b : buttons) {
    auto* swatch = new QLabel(page);
    swatch->setFixedSize(16, 16);
    swatch->setFrameShape(QFrame::Box);
    swatch->setAutoFillBackground(true);
    QPalette pal = swatch->palette();
    pal.setColor(QPalette::Window, b.color);
    swatch->setPalette(pal);
    auto* radio = new QRadioButton(b.text, page);
    radio->setObjectName(b.name);
    // The record job starts checked. The bar's current job changes only when a button is clicked.
    radio->setChecked(b.job == jtRecord);
    // The job is copied into a local so the lambda captures the value, not the loop's reference.
    const TJobType job = b.job;
    connect(radio, &QRadioButton::clicked, this, [this, job] { m_shedulerBar->SetCurrJobType(job); });
    // Two jobs per grid row, each taking two columns. For example, the third job (row 2) goes to
    // grid row 1, with its swatch in column 0 and its radio button in column 1.
    jobs->addWidget(swatch, row / 2, (row % 2) * 2);
    jobs->addWidget(radio, row / 2, (row % 2) * 2 + 1);
    ++row;
  }

  // Stretch after the four used columns keeps them packed to the left.
  jobs->setColumnStretch(4, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(m_chkbxShedulerActive);
  layout->addWidget(panel);
  layout->addLayout(jobs);
  layout->addStretch(1);
}

void TfrmCamProp::RefreshTexts() {
  // Needed after Fill, because setValue emits valueChanged only when the value changes, and a
  // label can also depend on another bar.
  for (TValueText& t : m_texts) t.refresh();
}

void TfrmCamProp::UpdateProxyEnabled() {
  const bool on = m_chkbxUseProxy->isChecked();
  // Direct children only: the edits, their labels and the proxy authorization switch. The switch
  // itself stays enabled so it can be turned back on. UpdateProtocolFields disables the group as a
  // whole separately.
  for (QWidget* w : m_grpbxProxy->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (w != m_chkbxUseProxy) w->setEnabled(on);
  }
}

TCamProtocol TfrmCamProp::ChosenProtocol() const {
  // Any index other than RTSP's, including -1 for an empty box, counts as HTTP.
  return m_cmbbxProtocol->currentIndex() == static_cast<int>(TCamProtocol::RTSP) ? TCamProtocol::RTSP
                                                                                 : TCamProtocol::HTTP;
}

void TfrmCamProp::ProtocolChanged() {
  const TCamProtocol protocol = ChosenProtocol();
  // PortForProtocol gets the current text together with the protocol it belonged to and the new
  // one, and its result replaces the text. m_portProtocol is updated only afterwards, so the call
  // sees the old protocol.
  m_edtPort->setText(Q(PortForProtocol(S(m_edtPort->text()), m_portProtocol, protocol)));
  m_portProtocol = protocol;
  UpdateProtocolFields();
}

void TfrmCamProp::UpdateProtocolFields() {
  // The fields keep their values while disabled, so switching back gives
  // them again.
  const bool http = ChosenProtocol() == TCamProtocol::HTTP;
  // Controls that only HTTP uses are disabled for RTSP, and controls that only RTSP uses are
  // disabled for HTTP.
  m_cmbbxHTTPVersion->setEnabled(http);
  m_cmbbxResponseType->setEnabled(http);
  m_grpbxProxy->setEnabled(http);
  m_lblProxyNotUsed->setVisible(!http);
  m_cmbbxRTSPTransport->setEnabled(!http);
  m_edtDetectPath->setEnabled(!http);
  m_lblDetectPathHint->setEnabled(!http);
}

void TfrmCamProp::BrowseRecordDir() {
  if (!ChooseFolder) return;
  // The field's current text is offered as the starting folder.
  const QString folder = ChooseFolder(m_edtRecordDir->text());
  // A cancelled choice returns an empty string and leaves the field as it was.
  if (!folder.isEmpty()) m_edtRecordDir->setText(folder);
}

void TfrmCamProp::showEvent(QShowEvent* e) {
  // m_filled makes Fill run once per opening, not on every show. done clears the flag, so the next
  // exec fills the fields again.
  const bool opening = !m_filled;
  if (opening) {
    m_filled = true;
    Fill();
  }
  QDialog::showEvent(e);
  if (opening) {
    // Runs after the base showEvent and moves the dialog so that its centre meets the centre of
    // the screen's available area.
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  }
}

void TfrmCamProp::done(int result) {
  // Cleared on every close path (accept, reject or the window's close button), because QDialog
  // routes them all through done.
  m_filled = false;
  QDialog::done(result);
}

void TfrmCamProp::Fill() {
  // Each opening starts on the connection tab.
  m_tabs->setCurrentIndex(tabConnection);
  TIPCam2& c = m_camera;
  // The bar gets a pointer to the camera's own schedule items and edits them in place, which is
  // why Apply only sets the schedule's switch.
  m_shedulerBar->SetShedulerItems(&c.Sheduler().Items());
  m_chkbxShedulerActive->setChecked(c.Sheduler().Active());

  const auto text = [](QLineEdit* edit, const std::string& value) { edit->setText(Q(value)); };
  const auto scroll = [](QScrollBar* bar, std::int64_t value) { bar->setValue(ToScroll(value)); };
  TMotionDetector& md = c.MotionDetector();

  m_chkbxLogging->setChecked(c.Logging());
  text(m_edtCamName, c.CamName());
  text(m_edtHost, c.Host());
  // Fitted to the camera's protocol first: the camera's own port is shown,
  // whatever it is.
  m_portProtocol = c.Protocol();
  // This may emit currentIndexChanged and run ProtocolChanged. Because m_portProtocol was set
  // first, and the port text is written on the next line, the camera's port is what ends up shown.
  m_cmbbxProtocol->setCurrentIndex(static_cast<int>(c.Protocol()));
  text(m_edtPort, IntToStr(c.Port()));
  text(m_edtPath, c.Path());
  m_cmbbxRTSPTransport->setCurrentIndex(static_cast<int>(c.RTSPTransport()));
  text(m_edtDetectPath, c.DetectPath());
  // Inverse mappings of the ones in Apply: "1.0" gives index 0, and response type 1 gives index 0.
  m_cmbbxHTTPVersion->setCurrentIndex(c.HTTPVersion() == "1.0" ? 0 : 1);
  m_cmbbxResponseType->setCurrentIndex(c.ResponseType() == 1 ? 0 : 1);
  text(m_edtUserName, c.UserName());
  text(m_edtPassword, c.Password());
  scroll(m_scrlbrFramePause, c.FramePause());
  text(m_edtImageTimeOut, IntToStr(c.ImageTimeOut()));
  m_chkbxDropFrames->setChecked(c.DropFrames());
  text(m_edtRecordDir, c.RecordDir());
  m_chkbxUseProxy->setChecked(c.UseProxy());
  // Called directly, because setChecked and setCurrentIndex emit nothing when the value does not
  // change.
  UpdateProxyEnabled();
  UpdateProtocolFields();
  text(m_edtProxyHost, c.ProxyHost());
  text(m_edtProxyPort, IntToStr(c.ProxyPort()));
  text(m_edtProxyUserName, c.ProxyUserName());
  text(m_edtProxyPassword, c.ProxyPassword());
  m_chkbxBasicAuthorization->setChecked(c.BasicAuthorization());
  m_chkbxProxyBasicAuthorization->setChecked(c.ProxyBasicAuthorization());
  m_chkbxAutostart->setChecked(c.Autostart());
  m_chkbxMotionDetection->setChecked(c.MotionDetection());
  scroll(m_scrlbrAnalyzeEveryFrame, md.AnalyzeEveryFrame());
  // Columns and rows are set before the two intensity bars, so the refresh triggered by their
  // change reads the camera's grid size.
  scroll(m_scrlbrColumns, md.Columns());
  scroll(m_scrlbrRows, md.Rows());
  // The stored percent times ten, rounded to whole tenths. For example, 1.25 gives 12.5, which
  // rounds to 12.
  scroll(m_scrlbrGlobalSensitivity, RoundEven(md.GlobalSensitivity() * 10));
  m_chkbxShowMotionInfo->setChecked(md.ShowMotionInfo());
  m_chkbxShowGrid->setChecked(md.ShowGrid());
  scroll(m_scrlbrThreshold, RoundEven(md.Threshold() * 10));
  scroll(m_scrlbrMaxIntensity, RoundEven(md.MaxIntensity() * 10));
  m_chkbxEnableRecording->setChecked(c.EnableRecording());
  scroll(m_scrlbrRecordEveryFrame, c.RecordEveryFrame());
  m_chkbxUseNoMotionInterval->setChecked(c.UseNoMotionInterval());
  scroll(m_scrlbrNoMotionInterval, c.NoMotionInterval());
  m_chkbxUseMaxSceneSize->setChecked(c.UseMaxSceneSize());
  // Stored bytes are converted into the bar's MiB units; the bar clamps the result to its range.
  scroll(m_scrlbrMaxSceneSize, c.MaxSceneSize() / kMiB);
  m_chkbxUseMaxSceneDuration->setChecked(c.UseMaxSceneDuration());
  scroll(m_scrlbrMaxSceneDuration, c.MaxSceneDuration());
  m_chkbxUseMaxCameraUsedDiskSpace->setChecked(c.UseMaxCameraUsedDiskSpace());
  scroll(m_scrlbrMaxCameraUsedDiskSpace, c.MaxCameraUsedDiskSpace() / kMiB);
  m_chkbxUseMaxSceneAge->setChecked(c.UseMaxSceneAge());
  scroll(m_scrlbrMaxSceneAge, c.MaxSceneAge());
  m_chkbxUseMinDiskFreeSpace->setChecked(c.UseMinDiskFreeSpace());
  scroll(m_scrlbrMinDiskFreeSpace, c.MinDiskFreeSpace() / kMiB);
  m_chkbxUsePreAlarmRecordingTime->setChecked(c.UsePreAlarmRecordingTime());
  // Stored milliseconds become the bar's seconds.
  scroll(m_scrlbrPreAlarmRecordingTime, c.PreAlarmRecordingTime() / 1000);
  m_chkbxUsePostAlarmRecordingTime->setChecked(c.UsePostAlarmRecordingTime());
  scroll(m_scrlbrPostAlarmRecordingTime, c.PostAlarmRecordingTime() / 1000);
  scroll(m_scrlbrPreAlarmMaxBufferSize, c.PreAlarmMaxBufferSize() / kMiB);
  m_chkbxCloseSceneIfTimeOut->setChecked(c.CloseSceneIfTimeOut());
  m_chkbxChangeFramePauseOnMotion->setChecked(c.ChangeFramePauseOnMotion());
  scroll(m_scrlbrFramePauseOnMotion, c.FramePauseOnMotion());
  scroll(m_scrlbrReturnFramePauseTime, c.ReturnFramePauseTime());
  m_chkbxFastMotionAnalysis->setChecked(c.FastMotionAnalysis());
  // Redraws every value label once all the bars are set.
  RefreshTexts();
}

void TfrmCamProp::Fail(const QString& text, TTab tab, QWidget* focus) {
  // The message is shown first. The tab is then switched before focusing, so the field is on the
  // visible page when it takes the focus.
  m_asker.Error(this, text, "Ошибка");
  m_tabs->setCurrentIndex(tab);
  focus->setFocus();
}

TCamPropEntry TfrmCamProp::Entry() const {
  // A snapshot of the raw, untrimmed texts that CheckCamProp judges. Fields it does not check are
  // left out.
  TCamPropEntry e;
  e.protocol = ChosenProtocol();
  e.name = S(m_edtCamName->text());
  e.host = S(m_edtHost->text());
  e.port = S(m_edtPort->text());
  e.path = S(m_edtPath->text());
  e.imageTimeOut = S(m_edtImageTimeOut->text());
  e.useProxy = m_chkbxUseProxy->isChecked();
  e.proxyHost = S(m_edtProxyHost->text());
  e.proxyPort = S(m_edtProxyPort->text());
  e.recordDir = S(m_edtRecordDir->text());
  return e;
}

// Maps the field named in a verdict to its edit. A value outside the listed cases falls back to
// the name field.
QWidget* TfrmCamProp::FieldWidget(TCamPropField field) const {
  switch (field) {
    case TCamPropField::Name:
      return m_edtCamName;
    case TCamPropField::Host:
      return m_edtHost;
    case TCamPropField::Port:
      return m_edtPort;
    case TCamPropField::Path:
      return m_edtPath;
    case TCamPropField::ImageTimeOut:
      return m_edtImageTimeOut;
    case TCamPropField::ProxyHost:
      return m_edtProxyHost;
    case TCamPropField::ProxyPort:
      return m_edtProxyPort;
    case TCamPropField::RecordDir:
      return m_edtRecordDir;
  }
  return m_edtCamName;
}

bool TfrmCamProp::Check() {
  // The context gives CheckCamProp the original name, so that keeping a camera's own name is not
  // treated as a clash. It also gets the folder, the name lookup and a way to ask the user a
  // question.
  TCamPropContext context;
  context.originalName = m_originalName;
  context.programFolder = m_programFolder;
  context.nameTaken = m_nameTaken;
  context.ask = [this](const std::string& question) { return m_asker.Ask(this, Q(question), "Ошибка"); };
  const TCamPropVerdict verdict = CheckCamProp(Entry(), context);
  // On failure, the verdict's message, tab and field go to Fail, and the dialog stays open.
  if (verdict.ok()) return true;
  Fail(Q(verdict.message), static_cast<TTab>(verdict.tab), FieldWidget(verdict.field));
  return false;
}

bool TfrmCamProp::Apply() {
  TIPCam2& c = m_camera;
  const auto text = [](const QLineEdit* edit) { return Trimmed(edit); };
  // Bar values are already in the bar's units. Each setter below converts them back where the
  // stored unit differs.
  const auto scroll = [](const QScrollBar* bar) { return bar->value(); };

  // 1. The camera stays off while it changes.
  c.Disconnect();

  // 2-4. General and connection.
  c.SetLogging(m_chkbxLogging->isChecked());
  // The name is trimmed, unlike the text that Check judged.
  const std::string name = text(m_edtCamName);
  c.SetCamName(name);
  if (HideDisplay) HideDisplay();
  c.SetCaption(name);
  c.SetProtocol(ChosenProtocol());
  c.SetRTSPTransport(m_cmbbxRTSPTransport->currentIndex() == static_cast<int>(TRtspTransport::UDP)
                         ? TRtspTransport::UDP
                         : TRtspTransport::TCP);
  c.SetDetectPath(text(m_edtDetectPath));
  c.SetHost(text(m_edtHost));
  // A port that does not parse as a whole number keeps the camera's current port.
  c.SetPort(WholeNumber(m_edtPort, c.Port()));
  c.SetPath(text(m_edtPath));
  c.SetUserName(text(m_edtUserName));
  c.SetPassword(text(m_edtPassword));
  c.SetFramePause(scroll(m_scrlbrFramePause));
  c.SetImageTimeOut(WholeNumber(m_edtImageTimeOut, c.ImageTimeOut()));
  c.SetDropFrames(m_chkbxDropFrames->isChecked());
  c.SetUseProxy(m_chkbxUseProxy->isChecked());
  c.SetProxyHost(text(m_edtProxyHost));
  // Unchecked while the proxy is off: a text that is no whole number keeps
  // the port the camera has.
  c.SetProxyPort(WholeNumber(m_edtProxyPort, c.ProxyPort()));
  c.SetProxyUserName(text(m_edtProxyUserName));
  c.SetProxyPassword(text(m_edtProxyPassword));
  c.SetHTTPVersion(S(m_cmbbxHTTPVersion->currentText()));
  c.SetAutostart(m_chkbxAutostart->isChecked());
  // Mirror of Fill: index 0 gives type 1 and index 1 gives type 2.
  c.SetResponseType(m_cmbbxResponseType->currentIndex() == 0 ? 1 : 2);
  c.SetBasicAuthorization(m_chkbxBasicAuthorization->isChecked());
  c.SetProxyBasicAuthorization(m_chkbxProxyBasicAuthorization->isChecked());

  // 5. Recording and storage.
  c.SetEnableRecording(m_chkbxEnableRecording->isChecked());
  c.SetRecordEveryFrame(scroll(m_scrlbrRecordEveryFrame));
  c.SetRecordDir(text(m_edtRecordDir));
  c.SetUseNoMotionInterval(m_chkbxUseNoMotionInterval->isChecked());
  c.SetNoMotionInterval(scroll(m_scrlbrNoMotionInterval));
  c.SetUseMaxSceneSize(m_chkbxUseMaxSceneSize->isChecked());
  // MiB on the bar back to bytes for storage.
  c.SetMaxSceneSize(scroll(m_scrlbrMaxSceneSize) * kMiB);
  c.SetUseMaxSceneDuration(m_chkbxUseMaxSceneDuration->isChecked());
  c.SetMaxSceneDuration(scroll(m_scrlbrMaxSceneDuration));
  c.SetUseMaxSceneAge(m_chkbxUseMaxSceneAge->isChecked());
  c.SetMaxSceneAge(scroll(m_scrlbrMaxSceneAge));
  c.SetUseMinDiskFreeSpace(m_chkbxUseMinDiskFreeSpace->isChecked());
  c.SetMinDiskFreeSpace(scroll(m_scrlbrMinDiskFreeSpace) * kMiB);
  c.SetUseMaxCameraUsedDiskSpace(m_chkbxUseMaxCameraUsedDiskSpace->isChecked());
  c.SetMaxCameraUsedDiskSpace(scroll(m_scrlbrMaxCameraUsedDiskSpace) * kMiB);
  c.SetUsePreAlarmRecordingTime(m_chkbxUsePreAlarmRecordingTime->isChecked());
  // Seconds on the bar back to milliseconds.
  c.SetPreAlarmRecordingTime(scroll(m_scrlbrPreAlarmRecordingTime) * 1000);
  c.SetUsePostAlarmRecordingTime(m_chkbxUsePostAlarmRecordingTime->isChecked());
  c.SetPostAlarmRecordingTime(scroll(m_scrlbrPostAlarmRecordingTime) * 1000);
  c.SetPreAlarmMaxBufferSize(scroll(m_scrlbrPreAlarmMaxBufferSize) * kMiB);
  c.SetPreAlarmRecordingTime(scroll(m_scrlbrPreAlarmRecordingTime) * 1000);
  c.SetCloseSceneIfTimeOut(m_chkbxCloseSceneIfTimeOut->isChecked());

  // 6. Motion detection.
  c.SetMotionDetection(m_chkbxMotionDetection->isChecked());
  // The detector may be at work on the camera's frame thread: the change
  // lands between two frames.
  c.ChangeMotionDetector([&](TMotionDetector& md) {
    // Runs through ChangeMotionDetector, so these setters act on the detector inside that call and
    // not on a copy taken outside it.
    md.SetAnalyzeEveryFrame(scroll(m_scrlbrAnalyzeEveryFrame));
    md.SetColumns(scroll(m_scrlbrColumns));
    md.SetRows(scroll(m_scrlbrRows));
    // Tenths back to a percent: 25 on the bar gives 2.5.
    md.SetGlobalSensitivity(scroll(m_scrlbrGlobalSensitivity) / 10.0);
    md.SetShowMotionInfo(m_chkbxShowMotionInfo->isChecked());
    md.SetShowGrid(m_chkbxShowGrid->isChecked());
    md.SetThreshold(scroll(m_scrlbrThreshold) / 10.0);
    md.SetMaxIntensity(scroll(m_scrlbrMaxIntensity) / 10.0);
  });
  c.SetChangeFramePauseOnMotion(m_chkbxChangeFramePauseOnMotion->isChecked());
  c.SetFramePauseOnMotion(scroll(m_scrlbrFramePauseOnMotion));
  c.SetReturnFramePauseTime(scroll(m_scrlbrReturnFramePauseTime));
  c.SetFastMotionAnalysis(m_chkbxFastMotionAnalysis->isChecked());

  // 7. The plan's switch (its items were edited in place).
  c.Sheduler().SetActive(m_chkbxShedulerActive->isChecked());

  // 8. The display starts over, hidden and without its texts.
  c.SetDisplayRect(TRect{0, 0, 320, 240});
  if (HideDisplay) HideDisplay();
  c.SetLiveVideo(false);
  c.SetShowCaption(false);
  c.SetShowDateTime(false);
  c.SetShowFPS(false);

  // 9-11. The settings file under the new name, the old file, the old
  // archive. A save that failed leaves the old file and asks nothing; the
  // dialog stays open with the camera off.
  const TStatus stored =
      StoreCameraFiles(c, m_programFolder, m_originalName, m_originalDir,
                       [this](const std::string& question) { return m_asker.Ask(this, Q(question), "Вопрос"); });
  // On a failed save, the error is shown and false is returned. Store then skips accept, so the
  // dialog stays open with the camera already changed and disconnected.
  if (!stored.ok()) {
    m_asker.Error(this, kCameraSaveFailedMessage, "Ошибка");
    return false;
  }

  // 12. An autostart camera runs again.
  if (c.Autostart()) c.Connect();
  // A camera without autostart stays disconnected after a successful save.
  return true;
}

bool TfrmCamProp::Store() {
  // Check comes first, so nothing is written to the camera while the entries are refused.
  if (!Check()) return false;
  if (!Apply()) return false;
  // accept closes the dialog with Accepted through done, which resets m_filled.
  accept();
  return true;
}

bool RunCamPropDialog(TIPCam2& camera, const std::string& programFolder, const QString& caption,
                      std::function<bool(const std::string& name)> nameTaken, TAsker& asker, QWidget* parent,
                      std::function<void()> hideDisplay) {
  // The dialog lives on the stack for the duration of exec.
  TfrmCamProp dialog(camera, programFolder, std::move(nameTaken), asker, parent);
  dialog.setWindowTitle(caption);
  // Set before exec, so that Apply can call the hook. An empty hook is skipped there.
  dialog.HideDisplay = std::move(hideDisplay);
  // True only when Store accepted. Cancel or closing the window returns false.
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace norvista
