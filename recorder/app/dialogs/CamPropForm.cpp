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
#include <filesystem>
#include <limits>
#include <system_error>

#include "common/DateTimeFormat.h"
#include "common/FilesUtils.h"
#include "common/TextUtils.h"
#include "common/widgets/UiCommon.h"
#include "recorder/app/dialogs/EditFilter.h"

namespace norvista {
namespace fs = std::filesystem;
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }
std::string Trimmed(const QLineEdit* edit) { return std::string(Trim(S(edit->text()))); }

int RoundEven(double value) { return static_cast<int>(std::nearbyint(value)); }

// A stored 64-bit value as a scroll position (the bar clamps it further).
int ToScroll(std::int64_t value) {
  return static_cast<int>(
      std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Whether `inner` is the folder `outer` or lies inside it, links and "."
// or ".." steps resolved as far as the folders exist.
bool IsSameOrInside(const std::string& inner, const std::string& outer) {
  std::error_code ec;
  const fs::path in = fs::weakly_canonical(fs::absolute(inner, ec), ec);
  if (ec) return false;
  const fs::path out = fs::weakly_canonical(fs::absolute(outer, ec), ec);
  if (ec) return false;
  auto i = in.begin();
  for (auto o = out.begin(); o != out.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == in.end() || *i != *o) return false;
  }
  return true;
}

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

QLabel* Label(QWidget* parent, const char* text, QWidget* buddy = nullptr) {
  auto* label = new QLabel(text, parent);
  if (buddy != nullptr) label->setBuddy(buddy);
  return label;
}

void Mask(QLineEdit* edit) {
  edit->setEchoMode(QLineEdit::Password);
  edit->setStyleSheet("lineedit-password-character: 42");
}

}  // namespace

TfrmCamProp::TfrmCamProp(TIPCam2& camera, std::string programFolder,
                         std::function<bool(const std::string& name)> nameTaken, TAsker& asker, QWidget* parent)
    : QDialog(parent),
      m_camera(camera),
      m_programFolder(std::move(programFolder)),
      m_nameTaken(std::move(nameTaken)),
      m_asker(asker) {
  setObjectName("frmCamProp");
  setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
  setFont(SystemIconTitleFont());
  ChooseFolder = [this](const QString& current) {
    return QFileDialog::getExistingDirectory(this, "Выберите папку", current, QFileDialog::ShowDirsOnly);
  };

  m_tabs = new QTabWidget(this);
  m_tabs->setObjectName("pgcntrlCamProp");
  const auto page = [this](const char* name, const char* caption) {
    auto* p = new QWidget(m_tabs);
    p->setObjectName(name);
    m_tabs->addTab(p, caption);
    return p;
  };
  BuildConnectionTab(page("tbshtConnection", "Соединение"));
  BuildRecordingTab(page("tbshtRecording", "Параметры записи"));
  BuildMotionTab(page("tbshtMotion", "Детектор движения"));
  BuildShedulerTab(page("tbshtSheduler", "Планировщик"));

  auto* logging = CheckBox(this, "chkbxLogging", "Протоколирование событий");
  m_btnOk = new QPushButton("ОK", this);
  m_btnOk->setObjectName("btnOk");
  m_btnOk->setDefault(true);
  m_btnCancel = new QPushButton("Отмена", this);
  m_btnCancel->setObjectName("btnCancel");
  connect(m_btnOk, &QPushButton::clicked, this, [this] { Store(); });
  connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(logging);
  bottom->addStretch(1);
  bottom->addWidget(m_btnOk);
  bottom->addWidget(m_btnCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_tabs);
  layout->addLayout(bottom);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

TfrmCamProp::~TfrmCamProp() = default;

QScrollBar* TfrmCamProp::Scroll(const char* name, int min, int max, int step, std::function<QString(int)> text) {
  auto* bar = new QScrollBar(Qt::Horizontal, this);
  bar->setObjectName(name);
  bar->setRange(min, max);
  bar->setSingleStep(step);
  bar->setPageStep(std::max(step, (max - min) / 10 / step * step));
  bar->setMinimumWidth(160);
  // "scrlbrFramePause" shows its value in "lblFramePause".
  auto* value = new QLabel(this);
  value->setObjectName(QStringLiteral("lbl") + QString::fromLatin1(name + 6));
  value->setMinimumWidth(150);
  const auto refresh = [bar, value, text] { value->setText(text(bar->value())); };
  connect(bar, &QScrollBar::valueChanged, this, refresh);
  m_texts.emplace_back(bar, refresh);
  refresh();
  return bar;
}

QString TfrmCamProp::FramePauseText(int ms, const TFormatSettings& fs) {
  const double fps = ms > 0 ? 1000.0 / ms : 0;
  return QString::number(ms) + " мсек (< " + Q(FloatToStrRounded(fps, 2, fs)) + " fps)";
}

int TfrmCamProp::SegmentCount(int value, int columns, int rows) {
  return RoundEven(columns * rows / 100.0 * (value / 10.0));
}

QString TfrmCamProp::IntensityText(int value, int columns, int rows, const TFormatSettings& fs) {
  return Q(FloatToStrRounded(value / 10.0, 2, fs)) + "% " + "(" + QString::number(SegmentCount(value, columns, rows)) +
         " сегментов)";
}

// One row of a grid: a caption (label or check box), a scroll bar and its
// value text.
static void AddScrollRow(QGridLayout* grid, int row, QWidget* caption, QScrollBar* bar, QWidget* dialog) {
  grid->addWidget(caption, row, 0);
  grid->addWidget(bar, row, 1);
  const QString valueName = QStringLiteral("lbl") + bar->objectName().mid(6);
  grid->addWidget(dialog->findChild<QLabel*>(valueName), row, 2);
}

void TfrmCamProp::BuildConnectionTab(QWidget* page) {
  auto* name = Edit(page, "edtCamName");
  name->setToolTip("Уникальное имя камеры");
  TEditFilter::Install(name, 0, TEditFilter::kNameRefused);
  auto* autostart = CheckBox(page, "chkbxAutostart", "Автоподключение при старте программы");

  auto* connection = new QGroupBox("Параметры соединения", page);
  connection->setObjectName("grpbxConnection");
  auto* host = Edit(connection, "edtHost");
  TEditFilter::Install(host, 100);
  auto* port = Edit(connection, "edtPort");
  TEditFilter::InstallDigits(port, 5);
  auto* path = Edit(connection, "edtPath");
  TEditFilter::Install(path, 100);
  auto* http = new QComboBox(connection);
  http->setObjectName("cmbbxHTTPVersion");
  http->addItems({"1.0", "1.1"});
  auto* framePause = Scroll("scrlbrFramePause", 5, 10000, 1, [this](int v) { return FramePauseText(v, m_fs); });
  auto* dropFrames = CheckBox(connection, "chkbxDropFrames", "Отбрасывать лишние кадры");
  auto* basic = CheckBox(connection, "chkbxBasicAuthorization", "Использовать HTTP авторизацию:");
  auto* timeOut = Edit(connection, "edtImageTimeOut");
  TEditFilter::InstallDigits(timeOut, 6);
  auto* response = new QComboBox(connection);
  response->setObjectName("cmbbxResponseType");
  response->addItems({"Обычный", "Совместимость"});
  auto* user = Edit(connection, "edtUserName");
  TEditFilter::Install(user, 15);
  auto* password = Edit(connection, "edtPassword");
  TEditFilter::Install(password, 15);
  Mask(password);

  auto* c = new QGridLayout(connection);
  c->addWidget(Label(connection, "Хост:", host), 0, 0);
  c->addWidget(host, 0, 1, 1, 3);
  c->addWidget(Label(connection, "Порт", port), 1, 0);
  c->addWidget(port, 1, 1);
  c->addWidget(Label(connection, "HTTP", http), 1, 2);
  c->addWidget(http, 1, 3);
  c->addWidget(Label(connection, "URI", path), 2, 0);
  c->addWidget(path, 2, 1, 1, 3);
  c->addWidget(Label(connection, "Пауза между кадрами (частота кадров):", framePause), 3, 0, 1, 4);
  c->addWidget(framePause, 4, 0, 1, 2);
  c->addWidget(findChild<QLabel*>("lblFramePause"), 4, 2, 1, 2);
  c->addWidget(dropFrames, 5, 0, 1, 4);
  c->addWidget(Label(connection, "Таймаут (мсек)", timeOut), 6, 0);
  c->addWidget(timeOut, 6, 1);
  c->addWidget(Label(connection, "Режим", response), 6, 2);
  c->addWidget(response, 6, 3);
  c->addWidget(basic, 7, 0, 1, 4);
  c->addWidget(Label(connection, "Пользователь", user), 8, 0);
  c->addWidget(user, 8, 1);
  c->addWidget(Label(connection, "Пароль", password), 8, 2);
  c->addWidget(password, 8, 3);
  c->setRowStretch(9, 1);

  m_grpbxProxy = new QGroupBox("HTTP прокси-сервер", page);
  m_grpbxProxy->setObjectName("grpbxProxy");
  m_chkbxUseProxy = CheckBox(m_grpbxProxy, "chkbxUseProxy", "Использовать Proxy-сервер");
  auto* proxyHost = Edit(m_grpbxProxy, "edtProxyHost");
  auto* proxyPort = Edit(m_grpbxProxy, "edtProxyPort");
  auto* proxyUser = Edit(m_grpbxProxy, "edtProxyUserName");
  TEditFilter::Install(proxyUser, 15);
  auto* proxyPassword = Edit(m_grpbxProxy, "edtProxyPassword");
  TEditFilter::Install(proxyPassword, 15);
  Mask(proxyPassword);
  auto* proxyBasic = CheckBox(m_grpbxProxy, "chkbxProxyBasicAuthorization", "Использовать Proxy авторизацию");
  auto* p = new QGridLayout(m_grpbxProxy);
  p->addWidget(m_chkbxUseProxy, 0, 0, 1, 2);
  p->addWidget(Label(m_grpbxProxy, "Хост Proxy", proxyHost), 1, 0);
  p->addWidget(proxyHost, 1, 1);
  p->addWidget(Label(m_grpbxProxy, "Порт Proxy", proxyPort), 2, 0);
  p->addWidget(proxyPort, 2, 1);
  p->addWidget(Label(m_grpbxProxy, "Proxy пользователь", proxyUser), 3, 0);
  p->addWidget(proxyUser, 3, 1);
  p->addWidget(Label(m_grpbxProxy, "Proxy Пароль", proxyPassword), 4, 0);
  p->addWidget(proxyPassword, 4, 1);
  p->addWidget(proxyBasic, 5, 0, 1, 2);
  p->setRowStretch(6, 1);
  connect(m_chkbxUseProxy, &QCheckBox::toggled, this, [this] { UpdateProxyEnabled(); });

  auto* top = new QHBoxLayout;
  top->addWidget(Label(page, "Имя камеры", name));
  top->addWidget(name, 1);
  top->addWidget(autostart);
  auto* groups = new QHBoxLayout;
  groups->addWidget(connection, 3);
  groups->addWidget(m_grpbxProxy, 2);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(top);
  layout->addLayout(groups);
}

void TfrmCamProp::BuildRecordingTab(QWidget* page) {
  auto* enable = CheckBox(page, "chkbxEnableRecording", "Включить запись");
  auto* dir = Edit(page, "edtRecordDir");
  auto* browse = new QPushButton("...", page);
  browse->setObjectName("btnRecordDir");
  browse->setAutoDefault(false);
  connect(browse, &QPushButton::clicked, this, [this] { BrowseRecordDir(); });
  const auto plain = [](int v) { return QString::number(v); };
  const auto size = [this](int v) { return Q(SizeText(static_cast<std::int64_t>(v) * kMiB, m_fs)); };
  const auto seconds = [](int v) { return QString::number(v) + " cек"; };
  auto* everyFrame = Scroll("scrlbrRecordEveryFrame", 1, 100, 1, plain);

  auto* newFile = new QGroupBox("Создавать новый файл если:", page);
  auto* closeOnTimeOut = CheckBox(newFile, "chkbxCloseSceneIfTimeOut", "Потеря соединения с камерой");
  auto* n = new QGridLayout(newFile);
  n->addWidget(closeOnTimeOut, 0, 0, 1, 3);
  AddScrollRow(n, 1, CheckBox(newFile, "chkbxUseNoMotionInterval", "Не было движения:"),
               Scroll("scrlbrNoMotionInterval", 1, 600, 1, seconds), this);
  AddScrollRow(n, 2, CheckBox(newFile, "chkbxUseMaxSceneSize", "Размер файла больше чем:"),
               Scroll("scrlbrMaxSceneSize", 1, 2048, 1, size), this);
  AddScrollRow(n, 3, CheckBox(newFile, "chkbxUseMaxSceneDuration", "Длительность записи более:"),
               Scroll("scrlbrMaxSceneDuration", 1, 1440, 1, [](int v) { return QString::number(v) + " минут"; }), this);

  auto* cache = new QGroupBox("Кэширование записи", page);
  auto* k = new QGridLayout(cache);
  AddScrollRow(k, 0, CheckBox(cache, "chkbxUsePreAlarmRecordingTime", "До старта записи:"),
               Scroll("scrlbrPreAlarmRecordingTime", 1, 60, 1, seconds), this);
  AddScrollRow(k, 1, CheckBox(cache, "chkbxUsePostAlarmRecordingTime", "После остановки записи:"),
               Scroll("scrlbrPostAlarmRecordingTime", 1, 60, 1, seconds), this);
  AddScrollRow(k, 2, Label(cache, "Максимальный размер буфера:"),
               Scroll("scrlbrPreAlarmMaxBufferSize", 1, 1024, 1, size), this);

  auto* remove = new QGroupBox("Удалять файлы если:", page);
  auto* r = new QGridLayout(remove);
  AddScrollRow(r, 0, CheckBox(remove, "chkbxUseMaxSceneAge", "Файл старше чем:"),
               Scroll("scrlbrMaxSceneAge", 1, 3000, 1, [](int v) { return QString::number(v) + " Дней"; }), this);
  AddScrollRow(r, 1, CheckBox(remove, "chkbxUseMinDiskFreeSpace", "Места на диске меньше чем:"),
               Scroll("scrlbrMinDiskFreeSpace", 10, 102400, 10, size), this);
  AddScrollRow(r, 2, CheckBox(remove, "chkbxUseMaxCameraUsedDiskSpace", "Занято более:"),
               Scroll("scrlbrMaxCameraUsedDiskSpace", 10, 204800, 10, size), this);

  auto* folder = new QHBoxLayout;
  folder->addWidget(Label(page, "Папка для записи:", dir));
  folder->addWidget(dir, 1);
  folder->addWidget(browse);
  auto* every = new QGridLayout;
  AddScrollRow(every, 0, Label(page, "Записывать каждый N - ый кадр", everyFrame), everyFrame, this);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(enable);
  layout->addLayout(folder);
  layout->addLayout(every);
  layout->addWidget(newFile);
  layout->addWidget(cache);
  layout->addWidget(remove);
}

void TfrmCamProp::BuildMotionTab(QWidget* page) {
  auto* enable = CheckBox(page, "chkbxMotionDetection", "Включить детектор движения");
  const auto pieces = [](int v) { return QString::number(v) + " шт"; };
  const auto intensity = [this](int v) {
    const int columns = Control<QScrollBar>("scrlbrColumns")->value();
    const int rows = Control<QScrollBar>("scrlbrRows")->value();
    return IntensityText(v, columns, rows, m_fs);
  };
  auto* top = new QGridLayout;
  AddScrollRow(top, 0, Label(page, "Обработка каждого N-го кадра:"),
               Scroll("scrlbrAnalyzeEveryFrame", 1, 100, 1, [](int v) { return QString::number(v); }), this);
  AddScrollRow(top, 1, Label(page, "Порог сегмента:"),
               Scroll("scrlbrGlobalSensitivity", 0, 1000, 1,
                      [this](int v) { return Q(FloatToStrRounded(v / 10.0, 2, m_fs)) + "%"; }),
               this);
  auto* columns = Scroll("scrlbrColumns", 2, 255, 1, pieces);
  AddScrollRow(top, 2, Label(page, "X сегментов:"), columns, this);
  auto* rows = Scroll("scrlbrRows", 2, 255, 1, pieces);
  AddScrollRow(top, 3, Label(page, "Y сегментов:"), rows, this);

  auto* suppress = new QGroupBox("Подавить сигнал движения, если:", page);
  auto* s = new QGridLayout(suppress);
  auto* threshold = Scroll("scrlbrThreshold", 1, 1000, 1, intensity);
  AddScrollRow(s, 0, Label(suppress, "Значение движения менее:"), threshold, this);
  auto* maxIntensity = Scroll("scrlbrMaxIntensity", 10, 1000, 1, intensity);
  AddScrollRow(s, 1, Label(suppress, "Значение движения более:"), maxIntensity, this);
  // The segment counts follow the grid size.
  const auto refreshIntensity = [this, threshold, maxIntensity] {
    for (auto& [bar, refresh] : m_texts) {
      if (bar == threshold || bar == maxIntensity) refresh();
    }
  };
  connect(columns, &QScrollBar::valueChanged, this, refreshIntensity);
  connect(rows, &QScrollBar::valueChanged, this, refreshIntensity);

  auto* other = new QGroupBox("Прочее:", page);
  auto* o = new QGridLayout(other);
  o->addWidget(CheckBox(other, "chkbxShowMotionInfo", "Отображать сегменты с движением"), 0, 0, 1, 3);
  o->addWidget(CheckBox(other, "chkbxShowGrid", "Отображать сетку"), 1, 0, 1, 3);
  o->addWidget(CheckBox(other, "chkbxChangeFramePauseOnMotion", "Изменить паузу между кадрами"), 2, 0, 1, 2);
  o->addWidget(Label(other, "при срабатывании детектора"), 2, 2);
  AddScrollRow(o, 3, Label(other, "Новая пауза между кадрами:"),
               Scroll("scrlbrFramePauseOnMotion", 5, 10000, 1, [this](int v) { return FramePauseText(v, m_fs); }),
               this);
  AddScrollRow(o, 4, Label(other, "Вернуть прежнее значение через:"),
               Scroll("scrlbrReturnFramePauseTime", 1, 60, 1, [](int v) { return QString::number(v) + " секунд"; }),
               this);
  o->addWidget(CheckBox(other, "chkbxFastMotionAnalysis", "Быстрый анализ по уменьшенному кадру"), 5, 0, 1, 3);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(enable);
  layout->addLayout(top);
  layout->addWidget(suppress);
  layout->addWidget(other);
  layout->addStretch(1);
}

void TfrmCamProp::BuildShedulerTab(QWidget* page) {
  auto* active = CheckBox(page, "chkbxShedulerActive", "Включить планировщик");
  auto* panel = new QWidget(page);
  panel->setObjectName("pnlSheduler");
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
    radio->setChecked(b.job == jtRecord);
    const TJobType job = b.job;
    connect(radio, &QRadioButton::clicked, this, [this, job] { m_shedulerBar->SetCurrJobType(job); });
    jobs->addWidget(swatch, row / 2, (row % 2) * 2);
    jobs->addWidget(radio, row / 2, (row % 2) * 2 + 1);
    ++row;
  }

  jobs->setColumnStretch(4, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(active);
  layout->addWidget(panel);
  layout->addLayout(jobs);
  layout->addStretch(1);
}

void TfrmCamProp::RefreshTexts() {
  for (auto& [bar, refresh] : m_texts) refresh();
}

void TfrmCamProp::UpdateProxyEnabled() {
  const bool on = m_chkbxUseProxy->isChecked();
  for (QWidget* w : m_grpbxProxy->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (w != m_chkbxUseProxy) w->setEnabled(on);
  }
}

void TfrmCamProp::BrowseRecordDir() {
  auto* edit = Control<QLineEdit>("edtRecordDir");
  if (!ChooseFolder) return;
  const QString folder = ChooseFolder(edit->text());
  if (!folder.isEmpty()) edit->setText(folder);
}

void TfrmCamProp::showEvent(QShowEvent* e) {
  Fill();
  QDialog::showEvent(e);
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

void TfrmCamProp::Fill() {
  m_tabs->setCurrentIndex(tabConnection);
  TIPCam2& c = m_camera;
  m_shedulerBar->SetShedulerItems(&c.Sheduler().Items());
  Control<QCheckBox>("chkbxShedulerActive")->setChecked(c.Sheduler().Active());

  const auto check = [this](const char* name, bool value) { Control<QCheckBox>(name)->setChecked(value); };
  const auto text = [this](const char* name, const std::string& value) { Control<QLineEdit>(name)->setText(Q(value)); };
  const auto scroll = [this](const char* name, std::int64_t value) {
    Control<QScrollBar>(name)->setValue(ToScroll(value));
  };
  TMotionDetector& md = c.MotionDetector();

  check("chkbxLogging", c.Logging());
  text("edtCamName", c.CamName());
  text("edtHost", c.Host());
  text("edtPort", IntToStr(c.Port()));
  text("edtPath", c.Path());
  Control<QComboBox>("cmbbxHTTPVersion")->setCurrentIndex(c.HTTPVersion() == "1.0" ? 0 : 1);
  Control<QComboBox>("cmbbxResponseType")->setCurrentIndex(c.ResponseType() == 1 ? 0 : 1);
  text("edtUserName", c.UserName());
  text("edtPassword", c.Password());
  scroll("scrlbrFramePause", c.FramePause());
  text("edtImageTimeOut", IntToStr(c.ImageTimeOut()));
  check("chkbxDropFrames", c.DropFrames());
  text("edtRecordDir", c.RecordDir());
  m_chkbxUseProxy->setChecked(c.UseProxy());
  UpdateProxyEnabled();
  text("edtProxyHost", c.ProxyHost());
  text("edtProxyPort", IntToStr(c.ProxyPort()));
  text("edtProxyUserName", c.ProxyUserName());
  text("edtProxyPassword", c.ProxyPassword());
  check("chkbxBasicAuthorization", c.BasicAuthorization());
  check("chkbxProxyBasicAuthorization", c.ProxyBasicAuthorization());
  check("chkbxAutostart", c.Autostart());
  check("chkbxMotionDetection", c.MotionDetection());
  scroll("scrlbrAnalyzeEveryFrame", md.AnalyzeEveryFrame());
  scroll("scrlbrColumns", md.Columns());
  scroll("scrlbrRows", md.Rows());
  scroll("scrlbrGlobalSensitivity", RoundEven(md.GlobalSensitivity() * 10));
  check("chkbxShowMotionInfo", md.ShowMotionInfo());
  check("chkbxShowGrid", md.ShowGrid());
  scroll("scrlbrThreshold", RoundEven(md.Threshold() * 10));
  scroll("scrlbrMaxIntensity", RoundEven(md.MaxIntensity() * 10));
  check("chkbxEnableRecording", c.EnableRecording());
  scroll("scrlbrRecordEveryFrame", c.RecordEveryFrame());
  check("chkbxUseNoMotionInterval", c.UseNoMotionInterval());
  scroll("scrlbrNoMotionInterval", c.NoMotionInterval());
  check("chkbxUseMaxSceneSize", c.UseMaxSceneSize());
  scroll("scrlbrMaxSceneSize", c.MaxSceneSize() / kMiB);
  check("chkbxUseMaxSceneDuration", c.UseMaxSceneDuration());
  scroll("scrlbrMaxSceneDuration", c.MaxSceneDuration());
  check("chkbxUseMaxCameraUsedDiskSpace", c.UseMaxCameraUsedDiskSpace());
  scroll("scrlbrMaxCameraUsedDiskSpace", c.MaxCameraUsedDiskSpace() / kMiB);
  check("chkbxUseMaxSceneAge", c.UseMaxSceneAge());
  scroll("scrlbrMaxSceneAge", c.MaxSceneAge());
  check("chkbxUseMinDiskFreeSpace", c.UseMinDiskFreeSpace());
  scroll("scrlbrMinDiskFreeSpace", c.MinDiskFreeSpace() / kMiB);
  check("chkbxUsePreAlarmRecordingTime", c.UsePreAlarmRecordingTime());
  scroll("scrlbrPreAlarmRecordingTime", c.PreAlarmRecordingTime() / 1000);
  check("chkbxUsePostAlarmRecordingTime", c.UsePostAlarmRecordingTime());
  scroll("scrlbrPostAlarmRecordingTime", c.PostAlarmRecordingTime() / 1000);
  scroll("scrlbrPreAlarmMaxBufferSize", c.PreAlarmMaxBufferSize() / kMiB);
  check("chkbxCloseSceneIfTimeOut", c.CloseSceneIfTimeOut());
  check("chkbxChangeFramePauseOnMotion", c.ChangeFramePauseOnMotion());
  scroll("scrlbrFramePauseOnMotion", c.FramePauseOnMotion());
  scroll("scrlbrReturnFramePauseTime", c.ReturnFramePauseTime());
  check("chkbxFastMotionAnalysis", c.FastMotionAnalysis());
  RefreshTexts();
}

void TfrmCamProp::Fail(const QString& text, TTab tab, QWidget* focus) {
  m_asker.Error(this, text, "Ошибка");
  m_tabs->setCurrentIndex(tab);
  focus->setFocus();
}

bool TfrmCamProp::Check() {
  auto* nameEdit = Control<QLineEdit>("edtCamName");
  const std::string name(Trim(SafeFileName(S(nameEdit->text()))));
  if (name.empty()) {
    Fail("Необходимо указать имя камеры!", tabConnection, nameEdit);
    return false;
  }
  if (name != m_camera.CamName() && (IsFile(m_programFolder + "/" + kCameraFolder + "/" + name + kCameraFileExt) ||
                                     (m_nameTaken && m_nameTaken(name)))) {
    Fail("Камера с таким именем уже существует! Задайте другое имя.", tabConnection, nameEdit);
    return false;
  }
  auto* host = Control<QLineEdit>("edtHost");
  if (Trimmed(host).empty()) {
    Fail("Необходимо указать IP-адрес или имя хоста!", tabConnection, host);
    return false;
  }
  // A port: empty, not a whole number, out of range.
  const auto checkPort = [this](QLineEdit* edit, const char* missing, const char* notNumber, const char* range) {
    const std::string text = Trimmed(edit);
    std::int32_t value = 0;
    if (text.empty()) {
      Fail(missing, tabConnection, edit);
    } else if (!TryStrToInt(text, value)) {
      Fail(notNumber, tabConnection, edit);
    } else if (value < 1 || value > 65535) {
      Fail(range, tabConnection, edit);
    } else {
      return true;
    }
    return false;
  };
  if (!checkPort(Control<QLineEdit>("edtPort"), "Не указан порт!", "Порт должен быть целым числом!",
                 "Порт должен быть целым числом от 1 до 65535!")) {
    return false;
  }
  auto* path = Control<QLineEdit>("edtPath");
  if (Trimmed(path).empty()) {
    Fail("Не указан URI или указан неверный URI!", tabConnection, path);
    return false;
  }
  auto* timeOutEdit = Control<QLineEdit>("edtImageTimeOut");
  const std::string timeOutText = Trimmed(timeOutEdit);
  std::int32_t timeOut = 0;
  if (timeOutText.empty()) {
    Fail("Не указан таймаут!", tabConnection, timeOutEdit);
    return false;
  }
  if (!TryStrToInt(timeOutText, timeOut)) {
    Fail("Таймаут должен быть целым числом!", tabConnection, timeOutEdit);
    return false;
  }
  if (timeOut < 1000 || timeOut > 120000) {
    Fail("Таймаут должен быть целым числом от 1000 до 120000!", tabConnection, timeOutEdit);
    return false;
  }
  if (m_chkbxUseProxy->isChecked()) {
    auto* proxyHost = Control<QLineEdit>("edtProxyHost");
    if (Trimmed(proxyHost).empty()) {
      Fail("Необходимо указать IP-адрес или имя хоста Proxy!", tabConnection, proxyHost);
      return false;
    }
    if (!checkPort(Control<QLineEdit>("edtProxyPort"), "Не указан порт Proxy!", "Порт Proxy должен быть целым числом!",
                   "Порт Proxy должен быть целым числом от 1 до 65535!")) {
      return false;
    }
  }
  auto* dirEdit = Control<QLineEdit>("edtRecordDir");
  std::string dir = Trimmed(dirEdit);
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  if (dir.empty()) {
    Fail("Необходимо указать имя папки для записи!", tabRecording, dirEdit);
    return false;
  }
  if (!IsFolder(dir)) {
    if (!m_asker.Ask(this, "Указанная папка для записи не существует! Создать ее?", "Ошибка")) {
      Fail("Необходимо указать существующую папку!", tabRecording, dirEdit);
      return false;
    }
    if (!ForceFolders(dir)) {
      Fail("Не удалось создать папку!", tabRecording, dirEdit);
      return false;
    }
  }
  return true;
}

void TfrmCamProp::Apply() {
  TIPCam2& c = m_camera;
  const auto checked = [this](const char* name) { return Control<QCheckBox>(name)->isChecked(); };
  const auto text = [this](const char* name) { return Trimmed(Control<QLineEdit>(name)); };
  const auto scroll = [this](const char* name) { return Control<QScrollBar>(name)->value(); };
  const auto integer = [&text](const char* name, std::int32_t def) {
    std::int32_t value = def;
    return TryStrToInt(text(name), value) ? value : def;
  };

  // 1. The camera stays off while it changes.
  c.Disconnect();
  const std::string oldName = c.CamName();
  const std::string oldDir = c.RecordDir();

  // 2-4. General and connection.
  c.SetLogging(checked("chkbxLogging"));
  const std::string name = text("edtCamName");
  c.SetCamName(name);
  if (HideDisplay) HideDisplay();
  c.SetCaption(name);
  c.SetHost(text("edtHost"));
  c.SetPort(integer("edtPort", c.Port()));
  c.SetPath(text("edtPath"));
  c.SetUserName(text("edtUserName"));
  c.SetPassword(text("edtPassword"));
  c.SetFramePause(scroll("scrlbrFramePause"));
  c.SetImageTimeOut(integer("edtImageTimeOut", c.ImageTimeOut()));
  c.SetDropFrames(checked("chkbxDropFrames"));
  c.SetUseProxy(checked("chkbxUseProxy"));
  c.SetProxyHost(text("edtProxyHost"));
  // Unchecked while the proxy is off: a text that is no whole number keeps
  // the port the camera has.
  c.SetProxyPort(integer("edtProxyPort", c.ProxyPort()));
  c.SetProxyUserName(text("edtProxyUserName"));
  c.SetProxyPassword(text("edtProxyPassword"));
  c.SetHTTPVersion(S(Control<QComboBox>("cmbbxHTTPVersion")->currentText()));
  c.SetAutostart(checked("chkbxAutostart"));
  c.SetResponseType(Control<QComboBox>("cmbbxResponseType")->currentIndex() == 0 ? 1 : 2);
  c.SetBasicAuthorization(checked("chkbxBasicAuthorization"));
  c.SetProxyBasicAuthorization(checked("chkbxProxyBasicAuthorization"));

  // 5. Recording and storage.
  c.SetEnableRecording(checked("chkbxEnableRecording"));
  c.SetRecordEveryFrame(scroll("scrlbrRecordEveryFrame"));
  c.SetRecordDir(text("edtRecordDir"));
  c.SetUseNoMotionInterval(checked("chkbxUseNoMotionInterval"));
  c.SetNoMotionInterval(scroll("scrlbrNoMotionInterval"));
  c.SetUseMaxSceneSize(checked("chkbxUseMaxSceneSize"));
  c.SetMaxSceneSize(scroll("scrlbrMaxSceneSize") * kMiB);
  c.SetUseMaxSceneDuration(checked("chkbxUseMaxSceneDuration"));
  c.SetMaxSceneDuration(scroll("scrlbrMaxSceneDuration"));
  c.SetUseMaxSceneAge(checked("chkbxUseMaxSceneAge"));
  c.SetMaxSceneAge(scroll("scrlbrMaxSceneAge"));
  c.SetUseMinDiskFreeSpace(checked("chkbxUseMinDiskFreeSpace"));
  c.SetMinDiskFreeSpace(scroll("scrlbrMinDiskFreeSpace") * kMiB);
  c.SetUseMaxCameraUsedDiskSpace(checked("chkbxUseMaxCameraUsedDiskSpace"));
  c.SetMaxCameraUsedDiskSpace(scroll("scrlbrMaxCameraUsedDiskSpace") * kMiB);
  c.SetUsePreAlarmRecordingTime(checked("chkbxUsePreAlarmRecordingTime"));
  c.SetPreAlarmRecordingTime(scroll("scrlbrPreAlarmRecordingTime") * 1000);
  c.SetUsePostAlarmRecordingTime(checked("chkbxUsePostAlarmRecordingTime"));
  c.SetPostAlarmRecordingTime(scroll("scrlbrPostAlarmRecordingTime") * 1000);
  c.SetPreAlarmMaxBufferSize(scroll("scrlbrPreAlarmMaxBufferSize") * kMiB);
  c.SetPreAlarmRecordingTime(scroll("scrlbrPreAlarmRecordingTime") * 1000);
  c.SetCloseSceneIfTimeOut(checked("chkbxCloseSceneIfTimeOut"));

  // 6. Motion detection.
  c.SetMotionDetection(checked("chkbxMotionDetection"));
  // The detector may be at work on the camera's frame thread: the change
  // lands between two frames.
  c.ChangeMotionDetector([&](TMotionDetector& md) {
    md.SetAnalyzeEveryFrame(scroll("scrlbrAnalyzeEveryFrame"));
    md.SetColumns(scroll("scrlbrColumns"));
    md.SetRows(scroll("scrlbrRows"));
    md.SetGlobalSensitivity(scroll("scrlbrGlobalSensitivity") / 10.0);
    md.SetShowMotionInfo(checked("chkbxShowMotionInfo"));
    md.SetShowGrid(checked("chkbxShowGrid"));
    md.SetThreshold(scroll("scrlbrThreshold") / 10.0);
    md.SetMaxIntensity(scroll("scrlbrMaxIntensity") / 10.0);
  });
  c.SetChangeFramePauseOnMotion(checked("chkbxChangeFramePauseOnMotion"));
  c.SetFramePauseOnMotion(scroll("scrlbrFramePauseOnMotion"));
  c.SetReturnFramePauseTime(scroll("scrlbrReturnFramePauseTime"));
  c.SetFastMotionAnalysis(checked("chkbxFastMotionAnalysis"));

  // 7. The plan's switch (its items were edited in place).
  c.Sheduler().SetActive(checked("chkbxShedulerActive"));

  // 8. The display starts over, hidden and without its texts.
  c.SetDisplayRect(TRect{0, 0, 320, 240});
  if (HideDisplay) HideDisplay();
  c.SetLiveVideo(false);
  c.SetShowCaption(false);
  c.SetShowDateTime(false);
  c.SetShowFPS(false);

  // 9-10. The settings file, under the new name; the old one goes only once
  // the new one was written whole, so a failed save (a full disk) never
  // loses the camera's file. As before, the failure itself is not shown.
  const std::string folder = m_programFolder + "/" + kCameraFolder + "/";
  const std::string file = folder + c.CamName() + kCameraFileExt;
  const bool saved = c.SaveToFile(file).ok();
  if (saved && oldName != c.CamName() && IsFile(file)) RemoveFile(folder + oldName + kCameraFileExt);

  // 11. The archive moved: scenes stay where they are; the user may delete
  // the old folder. Never offered when the new archive is that folder or
  // lies inside it, which deleting would destroy.
  const std::string oldArchive = oldDir + "/" + oldName;
  const std::string newArchive = c.RecordDir() + "/" + c.CamName();
  if (oldArchive != newArchive && !IsSameOrInside(newArchive, oldArchive)) {
    const QString question = "Видеоархив камеры " + Q(c.CamName()) + " ранее находился в папке " + Q(oldArchive) + "." +
                             "\n\r\n\r" + "Новое расположение архива " + Q(newArchive) + "." + "\n\r\n\r" +
                             "Удалить старую папку?";
    if (m_asker.Ask(this, question, "Вопрос")) DeleteTree(oldArchive);
  }

  // 12. An autostart camera runs again.
  if (c.Autostart()) c.Connect();
}

bool TfrmCamProp::Store() {
  if (!Check()) return false;
  Apply();
  accept();
  return true;
}

bool RunCamPropDialog(TIPCam2& camera, const std::string& programFolder, const QString& caption,
                      std::function<bool(const std::string& name)> nameTaken, TAsker& asker, QWidget* parent,
                      std::function<void()> hideDisplay) {
  TfrmCamProp dialog(camera, programFolder, std::move(nameTaken), asker, parent);
  dialog.setWindowTitle(caption);
  dialog.HideDisplay = std::move(hideDisplay);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace norvista
