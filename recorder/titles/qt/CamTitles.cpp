#include "recorder/titles/qt/CamTitles.h"

#include <cmath>
#include <cstdint>
#include <typeinfo>

#include "recorder/image/qt/CamCanvas.h"
#include "recorder/titles/qt/QtTitlesTransport.h"

namespace norvista {

namespace {

constexpr TColor kClYellow = 0x00FFFF;

// 0x00BBGGRR of a red, green and blue value.
constexpr TColor Rgb(int r, int g, int b) { return static_cast<TColor>(r | (g << 8) | (b << 16)); }

// The usual default system colours, by index.
constexpr TColor kSystemColors[] = {
    Rgb(200, 200, 200),  // scroll bar
    Rgb(0, 0, 0),        // background
    Rgb(153, 180, 209),  // active caption
    Rgb(191, 205, 219),  // inactive caption
    Rgb(240, 240, 240),  // menu
    Rgb(255, 255, 255),  // window
    Rgb(100, 100, 100),  // window frame
    Rgb(0, 0, 0),        // menu text
    Rgb(0, 0, 0),        // window text
    Rgb(0, 0, 0),        // caption text
    Rgb(180, 180, 180),  // active border
    Rgb(244, 247, 252),  // inactive border
    Rgb(171, 171, 171),  // application work space
    Rgb(51, 153, 255),   // highlight
    Rgb(255, 255, 255),  // highlight text
    Rgb(240, 240, 240),  // button face
    Rgb(160, 160, 160),  // button shadow
    Rgb(109, 109, 109),  // grey text
    Rgb(0, 0, 0),        // button text
    Rgb(67, 78, 84),     // inactive caption text
    Rgb(255, 255, 255),  // button highlight
    Rgb(105, 105, 105),  // 3-D dark shadow
    Rgb(227, 227, 227),  // 3-D light
    Rgb(0, 0, 0),        // info text
    Rgb(255, 255, 225),  // info background
    Rgb(0, 0, 0),        // (unused)
    Rgb(0, 102, 204),    // hot light
    Rgb(185, 209, 234),  // gradient active caption
    Rgb(215, 228, 242),  // gradient inactive caption
    Rgb(51, 153, 255),   // menu highlight
    Rgb(240, 240, 240),  // menu bar
};

}  // namespace

TColor ResolveSystemColor(TColor color) {
  const auto bits = static_cast<std::uint32_t>(color);
  if ((bits & 0xFF000000u) == 0xFF000000u) {
    const std::uint32_t index = bits & 0x00FFFFFFu;
    return index < std::size(kSystemColors) ? kSystemColors[index] : kClBlack;
  }
  if (color == kClNone || color == kClDefault) return kClBlack;
  return static_cast<TColor>(bits & 0x00FFFFFFu);
}

TCamTitles::TCamTitles(const TClock& clock, TRecordingControl* recording) : m_clock(clock), m_recording(recording) {
  m_font.name = "Courier New";
  m_font.size = 14;
  m_font.color = kClYellow;
}

TCamTitles::~TCamTitles() {
  if (!m_client) return;
  m_client->OnLogin = nullptr;
  m_client->OnDisconnect = nullptr;
  m_client->OnError = nullptr;
  m_client->OnEvent = nullptr;
  m_client.reset();
}

void TCamTitles::SetShowTitles(bool on) {
  if (on == m_showTitles) return;
  m_showTitles = on;
  if (on)
    StartClient();
  else
    StopClient();
}

void TCamTitles::StartClient() {
  m_client = std::make_unique<TTitlesClient>(std::make_unique<TQtTitlesTransport>(), m_clock);
  m_client->OnLogin = [this](TTitlesBaseClient&) { ShowStatus(kLoginLine1, kLoginLine2); };
  m_client->OnDisconnect = [this](TTitlesBaseClient&) { ShowStatus(kLostLine1, kLostLine2); };
  m_client->OnError = [this](TTitlesBaseClient&, int) { ShowStatus(kErrorLine1, kErrorLine2); };
  m_client->OnEvent = [this](TTitlesBaseClient&, TServerEvent& event) { HandleEvent(event); };
  m_client->SetHost(m_serverIP);
  m_client->SetPort(m_serverPort);
  m_client->SetUserName(m_serverLogin);
  m_client->SetPassword(m_serverPass);
  m_client->SetAuthMode(m_serverSafePass ? TAuthMode::Digest : TAuthMode::Plain);
  m_client->Connect();
}

void TCamTitles::StopClient() {
  if (!m_client) return;
  m_client->Disconnect();
  m_client->OnLogin = nullptr;
  m_client->OnDisconnect = nullptr;
  m_client->OnError = nullptr;
  m_client->OnEvent = nullptr;
  m_client.reset();
}

void TCamTitles::SetTitles(std::string_view text) {
  m_lines.SetText(text);
  CaptionChanged();
}

void TCamTitles::ShowStatus(std::string_view line1, std::string_view line2) {
  m_lines.Clear();
  m_lines.Add(line1);
  m_lines.Add(line2);
  // The open scene keeps its caption; a scene opened from now on takes the
  // status lines.
  if (m_recording) {
    std::unique_lock<std::recursive_mutex> guard;
    if (m_recordingLock != nullptr) guard = std::unique_lock(*m_recordingLock);
    m_recording->SetNextSceneTitles(m_lines.Text());
  }
}

void TCamTitles::HandleEvent(const TServerEvent& event) {
  const std::type_info& kind = typeid(event);
  if (kind == typeid(TTitlesEvent)) {
    const auto& titles = static_cast<const TTitlesEvent&>(event);
    if (titles.TitlesChannelID() != m_channelID) return;
    m_lines.Add(titles.TitlesText());
    CaptionChanged();
  } else if (kind == typeid(TTitlesClearEvent)) {
    if (static_cast<const TTitlesClearEvent&>(event).TitlesChannelID() != m_channelID) return;
    m_lines.Clear();
    CaptionChanged();
  }
}

void TCamTitles::CaptionChanged() {
  if (m_recording) {
    std::unique_lock<std::recursive_mutex> guard;
    if (m_recordingLock != nullptr) guard = std::unique_lock(*m_recordingLock);
    m_recording->SetTitlesText(m_lines.Text());
  }
}

void TCamTitles::Draw(TCamImage& bitmap) {
  TCamCanvas canvas(bitmap);
  Draw(canvas, bitmap);
}

void TCamTitles::Draw(TCamCanvas& canvas, TCamImage& bitmap) {
  if (!m_showTitles || m_lines.Text().empty()) return;
  canvas.SetBkMode(TBkMode::Transparent);
  canvas.SetTextColor(ResolveSystemColor(m_font.color));
  const int height = -static_cast<int>(std::lround(m_font.size * double(TCamCanvas::kLogPixelsY) / 72.0));
  canvas.SetFontFull(m_font.name, 0, false, false, false, 700, height);
  bitmap.DarkenRect(m_rect.left, m_rect.top, m_rect.right, m_rect.bottom);
  const int lineHeight = canvas.TextHeight(m_lines.Text());
  // Without fonts (no GUI application) nothing can be measured or drawn.
  if (lineHeight <= 0) return;
  const std::int64_t fit = (static_cast<std::int64_t>(m_rect.bottom) - m_rect.top) / lineHeight;
  canvas.DrawText(m_lines.VisibleText(fit), m_rect, TCamCanvas::kDtLeft);
}

}  // namespace norvista
