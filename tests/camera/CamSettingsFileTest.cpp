// The camera's settings file as bytes: a new camera and a camera with every
// setting changed are written exactly as the files under golden/, and the
// reading order decides what a file loads as where one key depends on another.
//
// The golden files hold the program folder as "@HOME@". To write them anew
// after a deliberate change of the file, run the test with
// NORVISTA_UPDATE_GOLDEN=1 and look at the difference in the commit.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/Clock.h"
#include "recorder/camera/CamPassword.h"
#include "recorder/camera/IPCam2.h"
#include "tests/support/Golden.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempHome.h"

namespace norvista {
namespace {

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Every setting the file holds, away from its default.
void ChangeEverySetting(TIPCam2& cam) {
  cam.SetCamName("Склад №2");
  cam.SetCamDescription("Въезд со стороны двора");
  cam.SetAutostart(false);
  cam.SetLogging(true);

  cam.SetHost("10.20.30.40");
  cam.SetPort(8081);
  cam.SetPath("/mjpg/video.mjpg?res=half");
  cam.SetBasicAuthorization(false);
  cam.SetUserName("оператор");
  cam.SetPassword("пароль 1");
  cam.SetFramePause(40);
  cam.SetImageTimeOut(30000);
  cam.SetDropFrames(false);
  cam.SetResponseType(2);
  cam.SetUseProxy(true);
  cam.SetProxyHost("proxy.local");
  cam.SetProxyPort(8080);
  cam.SetProxyBasicAuthorization(false);
  cam.SetProxyUserName("squid");
  cam.SetProxyPassword("прокси");
  cam.SetHTTPVersion("1.1");

  cam.SetCaption("Склад: {HOST}");
  cam.SetShowCaption(false);
  cam.SetShowDateTime(false);
  cam.SetShowFPS(false);
  cam.SetDateTimeFormatString("dd.mm.yyyy hh:nn");
  cam.SetCaptionPosition("bottom");
  cam.SetCaptionAlign("right");
  cam.SetCaptionBkColor(0x00336699);
  cam.SetCaptionTransparent(true);
  TFontDesc caption;
  caption.name = "DejaVu Sans";
  caption.size = 11;
  caption.bold = true;
  caption.underline = true;
  caption.pitch = TFontPitch::Variable;
  caption.color = 0x0000FF00;
  cam.SetCaptionFont(caption);

  cam.SetUseJoystick(false);
  cam.SetCommandMethod("POST");
  cam.SetEnableControlPanel(false);
  cam.SetInvertPTZ(true);
  int n = 0;
  for (auto key : kCamCommandKeys)
    cam.SetCommand(key, "/cgi/ptz?cmd=" + std::to_string(++n) + "&имя=" + std::string(key));

  cam.SetLiveVideo(false);
  cam.SetRotateAngle(270);
  cam.SetReflectHorizontal(true);
  cam.SetReflectVertical(true);
  cam.SetDisplayRect(TRect{15, 25, 15 + 640, 25 + 480});

  cam.SetShowTitles(true);
  cam.SetRecordTitles(true);
  cam.SetTitlesChannelID(3);
  TFontDesc titles;
  titles.name = "Liberation Mono";
  titles.size = 12;
  titles.italic = true;
  titles.strikeOut = true;
  titles.pitch = TFontPitch::Fixed;
  titles.color = kClWhite;
  cam.SetTitlesFont(titles);
  cam.SetTitlesRect(TRect{5, 6, 300, 200});
  cam.SetTitlesServerIP("127.0.0.2");
  cam.SetTitlesServerPort(4010);
  cam.SetTitlesServerLogin("кассир");
  cam.SetTitlesServerPass("секрет");
  cam.SetTitlesServerSafePass(false);

  cam.SetMotionDetection(true);
  cam.SetChangeFramePauseOnMotion(true);
  cam.SetFramePauseOnMotion(20);
  cam.SetReturnFramePauseTime(15);
  cam.SetFastMotionAnalysis(true);

  cam.SetRecordDir("/srv/архив");
  cam.SetRecordDirNameFormat("yyyy/mm/dd");
  cam.SetEnableRecording(true);
  cam.SetRecordEveryFrame(3);
  cam.SetCloseSceneIfTimeOut(false);
  cam.SetUseMinDiskFreeSpace(true);
  cam.SetMinDiskFreeSpace(20'000'000'000);
  cam.SetUseMaxCameraUsedDiskSpace(true);
  cam.SetMaxCameraUsedDiskSpace(700'000'000'000);
  cam.SetUseMaxSceneAge(false);
  cam.SetMaxSceneAge(30);
  cam.SetUseNoMotionInterval(true);
  cam.SetNoMotionInterval(12);
  cam.SetUseMaxSceneSize(false);
  cam.SetMaxSceneSize(200'000'000);
  cam.SetUseMaxSceneDuration(false);
  cam.SetMaxSceneDuration(15);
  cam.SetUsePostAlarmRecordingTime(false);
  cam.SetPostAlarmRecordingTime(5000);
  cam.SetUsePreAlarmRecordingTime(false);
  cam.SetPreAlarmRecordingTime(3000);
  cam.SetPreAlarmMaxBufferSize(16'777'216);
}

// The same camera reached over RTSP, with its transport and second stream.
void ChangeEverySettingOfAnRtspCamera(TIPCam2& cam) {
  ChangeEverySetting(cam);
  cam.SetProtocol(TCamProtocol::RTSP);
  cam.SetPort(554);
  cam.SetPath("/Streaming/Channels/101?transportmode=unicast");
  cam.SetRTSPTransport(TRtspTransport::UDP);
  cam.SetDetectPath("/Streaming/Channels/102");
}

class CamSettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::TestApp(); }
  std::unique_ptr<TIPCam2> Camera() { return std::make_unique<TIPCam2>(home.Path(), clock, &realClock); }

  std::string PathOf(const TIPCam2& cam) { return home / ("cfg/IPCams/" + cam.CamName() + ".cam"); }
  // The file `cam` writes, with the program folder as "@HOME@".
  std::string Saved(TIPCam2& cam) {
    const std::string path = PathOf(cam);
    EXPECT_TRUE(cam.SaveToFile(path).ok());
    return ReplaceAll(testing::ReadWholeFile(path), home.Path(), "@HOME@");
  }

  testing::TTempHome home;
  TManualClock clock;
  TSystemClock realClock;
};

TEST_F(CamSettingsFileTest, FilesAreWrittenByteForByteAsBefore) {
  struct TCase {
    const char* golden;
    std::function<void(TIPCam2&)> change;
  };
  const TCase cases[] = {
      {"new-camera.cam", [](TIPCam2&) {}},
      {"every-setting-changed.cam", ChangeEverySetting},
      {"every-setting-changed-rtsp.cam", ChangeEverySettingOfAnRtspCamera},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.golden);
    auto cam = Camera();
    tc.change(*cam);
    const std::string text = Saved(*cam);
    EXPECT_TRUE(testing::MatchesGolden(text, tc.golden));

    // What was written loads back into a camera that writes it again as it is.
    auto back = Camera();
    ASSERT_TRUE(back->LoadFromFile(PathOf(*cam)).ok());
    if (std::string(tc.golden) == "new-camera.cam") continue;  // a load changes a new camera's few odd values
    EXPECT_EQ(Saved(*back), text);
  }
}

// A file written before cameras could be reached over RTSP is written again
// byte for byte; a camera switched to RTSP gains its three keys at the end
// of the connection section, and switched back writes the old bytes again.
TEST_F(CamSettingsFileTest, AnHttpCameraKeepsItsOldFileAndSwitchingToRtspAndBackRestoresIt) {
  const std::string path = home / "cfg/IPCams/Склад №2.cam";
  const std::string old = ReplaceAll(
      testing::ReadWholeFile(std::string(NORVISTA_GOLDEN_DIR) + "/every-setting-changed.cam"), "@HOME@", home.Path());
  home.WriteFile("cfg/IPCams/Склад №2.cam", old);
  auto cam = Camera();
  ASSERT_TRUE(cam->LoadFromFile(path).ok());
  EXPECT_EQ(cam->Protocol(), TCamProtocol::HTTP);
  ASSERT_TRUE(cam->SaveToFile(path).ok());
  EXPECT_EQ(testing::ReadWholeFile(path), old);

  cam->SetProtocol(TCamProtocol::RTSP);
  cam->SetRTSPTransport(TRtspTransport::UDP);
  cam->SetDetectPath("/sub?channel=2");
  ASSERT_TRUE(cam->SaveToFile(path).ok());
  const std::string rtsp = testing::ReadWholeFile(path);
  EXPECT_NE(rtsp.find("HTTPVersion=1.1\r\nProtocol=RTSP\r\nRTSPTransport=UDP\r\nDetectPath=/sub?channel=2\r\n"),
            std::string::npos)
      << rtsp;
  auto back = Camera();
  ASSERT_TRUE(back->LoadFromFile(path).ok());
  EXPECT_EQ(back->Protocol(), TCamProtocol::RTSP);
  EXPECT_EQ(back->RTSPTransport(), TRtspTransport::UDP);
  EXPECT_EQ(back->DetectPath(), "/sub?channel=2");

  back->SetProtocol(TCamProtocol::HTTP);
  ASSERT_TRUE(back->SaveToFile(path).ok());
  EXPECT_EQ(testing::ReadWholeFile(path), old);
}

// Keys whose reading depends on what was read before them, each given in the
// file in the other order.
TEST_F(CamSettingsFileTest, ReadingOrderDecidesDependentKeys) {
  struct TCase {
    const char* name;
    const char* file;
    std::function<bool(TIPCam2&)> check;
  };
  const std::string encoded = EncodePassword("ab");
  const TCase cases[] = {
      // The name comes from the file name before the caption is read.
      {"EmptyCaptionIsTheFileName", "[Video]\nCaption=\n[General]\nCamName=Other\n",
       [](TIPCam2& c) { return c.CamName() == "Гараж" && c.Caption() == "Гараж"; }},
      // Each password is read after its flag, wherever the flag stands.
      {"FlagAfterPassword", "[Connection]\nPassword=5423\nPasswordCrypt=1\n",
       [](TIPCam2& c) { return c.Password() == "ab" && c.PasswordCrypt(); }},
      {"ProxyFlagAfterPassword", "[Connection]\nProxyPassword=5423\nProxyPasswordCrypt=1\n",
       [](TIPCam2& c) { return c.ProxyPassword() == "ab" && c.ProxyPasswordCrypt(); }},
      {"TitlesFlagAfterPassword", "[Titles]\nTitlesServerPass=5423\nTitlesServerPassCrypt=1\n",
       [](TIPCam2& c) { return c.TitlesServerPass() == "ab"; }},
      {"NoFlagIsPlain", "[Titles]\nTitlesServerPass=5423\n", [](TIPCam2& c) { return c.TitlesServerPass() == "5423"; }},
      // An RTSP camera's unusable port falls back to the RTSP port, wherever
      // the protocol stands.
      {"RtspPortAfterProtocol", "[Connection]\nPort=0\nProtocol=RTSP\n", [](TIPCam2& c) { return c.Port() == 554; }},
      // The display's place is set once, from all four keys.
      {"PositionFromFourKeys", "[Position]\nHeight=100\nWidth=200\nTop=7\nLeft=3\n",
       [](TIPCam2& c) {
         return c.DisplayRect() == TRect{3, 7, 203, 107};
       }},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    home.WriteFile("cfg/IPCams/Гараж.cam", tc.file);
    auto cam = Camera();
    ASSERT_TRUE(cam->LoadFromFile(home / "cfg/IPCams/Гараж.cam").ok());
    EXPECT_TRUE(tc.check(*cam));
  }
}

// A malformed 64-bit value ends the reading at its key: what was read before
// it is applied, nothing after it, and the message names the key.
TEST_F(CamSettingsFileTest, MalformedSixtyFourBitValueStopsTheReadingAtItsKey) {
  struct TCase {
    const char* key;
    const char* message;
  };
  const TCase cases[] = {
      {"MinDiskFreeSpace", "TIPCam2.LoadFromFile [Recording] MinDiskFreeSpace -> ' 5 MB' is not a valid integer value"},
      {"MaxCameraUsedDiskSpace",
       "TIPCam2.LoadFromFile [Recording] MaxCameraUsedDiskSpace -> ' 5 MB' is not a valid integer value"},
      {"MaxSceneSize", "TIPCam2.LoadFromFile [Recording] MaxSceneSize -> ' 5 MB' is not a valid integer value"},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.key);
    home.WriteFile("cam.cam", "[Recording]\nRecordEveryFrame=4\n" + std::string(tc.key) +
                                  "=\" 5 MB\"\nUseMaxCameraUsedDiskSpace=1\nUseMaxSceneDuration=0\n"
                                  "PreAlarmRecordingTime=3000\n[Position]\nWidth=400\n");
    auto cam = Camera();
    const TStatus status = cam->LoadFromFile(home / "cam.cam");
    EXPECT_EQ(status.Kind(), TErrorKind::Convert);
    EXPECT_EQ(status.Message(), tc.message);
    EXPECT_EQ(cam->RecordEveryFrame(), 4);
    EXPECT_EQ(cam->DisplayRect().Width(), 400);
    EXPECT_TRUE(cam->UseMaxSceneDuration());
    EXPECT_EQ(cam->PreAlarmRecordingTime(), 2000);
    EXPECT_EQ(cam->UseMaxCameraUsedDiskSpace(), std::string(tc.key) != "MinDiskFreeSpace");
  }
}

}  // namespace
}  // namespace norvista
