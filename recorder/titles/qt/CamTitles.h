// A camera's titles: its titles settings, the list of title lines, the titles
// client it runs while ShowTitles is on, and the titles block it draws into
// each new picture.
//
// The list shows the state of the titles connection as two status lines
// (logged in, connection lost, no connection) and collects the lines the
// server pushes for the camera's channel until a clear event. Lines from the
// server and SetTitles reach the open scene's caption at once; status lines
// only reach scenes opened while they are shown.
//
// The camera owns one and forwards its titles settings to it; it calls Draw
// from its new-picture step. Server settings take effect when ShowTitles next
// turns on. User-interface thread only (the client's socket and timer run on
// its Qt event loop). The recording control may be in use on the camera's
// frame thread: its titles are changed under the lock the camera gives
// (SetRecordingLock). Owns the client and the list; borrows the clock, the
// recording control and its lock, which must outlive it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/Clock.h"
#include "common/FontDesc.h"
#include "common/Rect.h"
#include "recorder/image/CamImage.h"
#include "recorder/recording/RecordingControl.h"
#include "recorder/titles/TitlesClient.h"
#include "recorder/titles/TitlesLines.h"

namespace norvista {

class TCamCanvas;

class TCamTitles {
 public:
  // The status lines, each pair replacing the whole list.
  static constexpr std::string_view kLoginLine1 = "Связь с сервером";
  static constexpr std::string_view kLoginLine2 = "титрования установлена";
  static constexpr std::string_view kLostLine1 = "Связь с сервером ";
  static constexpr std::string_view kLostLine2 = "титрования потеряна";
  static constexpr std::string_view kErrorLine1 = "Нет связи";
  static constexpr std::string_view kErrorLine2 = " с сервером титрования";

  // `recording`: the camera's recording control, whose open scene takes the
  // titles as its caption; null for none.
  explicit TCamTitles(const TClock& clock, TRecordingControl* recording = nullptr);
  // Frees the client (which logs off) without raising anything.
  ~TCamTitles();
  // The lock held while the recording control's titles change; null: none.
  void SetRecordingLock(std::recursive_mutex* lock) { m_recordingLock = lock; }
  TCamTitles(const TCamTitles&) = delete;
  TCamTitles& operator=(const TCamTitles&) = delete;

  bool ShowTitles() const { return m_showTitles; }
  // On: a client is made with the server settings and connects. Off: it is
  // disconnected and freed.
  void SetShowTitles(bool on);
  int TitlesChannelID() const { return m_channelID; }
  void SetTitlesChannelID(int id) { m_channelID = id; }
  const TFontDesc& TitlesFont() const { return m_font; }
  void SetTitlesFont(const TFontDesc& font) { m_font = font; }
  const TRect& TitlesRect() const { return m_rect; }
  void SetTitlesRect(const TRect& rect) { m_rect = rect; }
  const std::string& TitlesServerIP() const { return m_serverIP; }
  void SetTitlesServerIP(std::string_view ip) { m_serverIP = ip; }
  int TitlesServerPort() const { return m_serverPort; }
  void SetTitlesServerPort(int port) { m_serverPort = port; }
  const std::string& TitlesServerLogin() const { return m_serverLogin; }
  void SetTitlesServerLogin(std::string_view login) { m_serverLogin = login; }
  const std::string& TitlesServerPass() const { return m_serverPass; }
  void SetTitlesServerPass(std::string_view pass) { m_serverPass = pass; }
  // True: the password travels as an MD5 digest; false: as it is.
  bool TitlesServerSafePass() const { return m_serverSafePass; }
  void SetTitlesServerSafePass(bool on) { m_serverSafePass = on; }

  // The text form of the list (every line followed by CR LF).
  const std::string& Titles() const { return m_lines.Text(); }
  // Replaces the list from a text (lines at CR LF, CR or LF); the open scene
  // takes it as its caption.
  void SetTitles(std::string_view text);
  const TTitlesLines& Lines() const { return m_lines; }

  // The running client, while ShowTitles is on.
  TTitlesClient* Client() const { return m_client.get(); }

  // Draws the titles block into the picture when ShowTitles is on and the
  // list is not empty: the rectangle darkened, then as many of the newest
  // lines as fit with one line left free below the newest, in the titles
  // font (always bold), its colour, no background. The second form draws
  // through the picture's own canvas `canvas` (bound to `bitmap`), which
  // keeps the font and colours for the drawings that follow.
  void Draw(TCamImage& bitmap);
  void Draw(TCamCanvas& canvas, TCamImage& bitmap);

 private:
  void StartClient();
  void StopClient();
  void ShowStatus(std::string_view line1, std::string_view line2);
  void HandleEvent(const TServerEvent& event);
  void CaptionChanged();

  const TClock& m_clock;
  TRecordingControl* m_recording;
  std::recursive_mutex* m_recordingLock = nullptr;
  TTitlesLines m_lines;
  std::unique_ptr<TTitlesClient> m_client;

  bool m_showTitles = false;
  int m_channelID = 0;
  TFontDesc m_font;
  TRect m_rect{0, 0, 400, 300};
  std::string m_serverIP = "127.0.0.1";
  int m_serverPort = 4005;
  std::string m_serverLogin = "root";
  std::string m_serverPass;
  bool m_serverSafePass = true;
};

// A colour as plain blue-green-red: system colours (0xFF000000 + index) by
// the desktop's usual defaults, clNone and clDefault as black.
TColor ResolveSystemColor(TColor color);

}  // namespace norvista
