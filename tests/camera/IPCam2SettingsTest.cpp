// The camera settings file: round trips, value forms, defaults and clamps,
// the password encoding and the bad 64-bit value.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "common/Clock.h"
#include "recorder/camera/CamPassword.h"
#include "recorder/camera/IPCam2.h"
#include "tests/support/FullVolume.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempHome.h"
#include "tools/fakecam/FakeCamera.h"

namespace norvista {
namespace {

// Fixture that gives each test a temporary home and the manual and system clocks; Camera() builds
// a fresh TIPCam2 on them, so saving with one object and loading with another checks what the file
// alone carries.
class IPCam2SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::TestApp(); }
  std::unique_ptr<TIPCam2> Camera() { return std::make_unique<TIPCam2>(home.Path(), clock, &realClock); }

  testing::TTempHome home;
  TManualClock clock;
  TSystemClock realClock;
};

// Encoding works byte by byte: each password byte is XORed with the key byte at the same position
// and written as two hex digits, as the worked pair below shows.
TEST(CamPassword, EncodingFollowsTheKey) {
  const std::string key = "5A1C9E27B4D08F3361AE7C25D9B04F8E";
  // An empty password gives an empty encoding.
  EXPECT_EQ(EncodePassword("", key), "");
  // '5' ^ 'a' = 0x54, 'A' ^ 'b' = 0x23
  EXPECT_EQ(EncodePassword("ab", key), "5423");
  EXPECT_EQ(DecodePassword("5423", key), "ab");
  // Decoding reads whole hex pairs, so a trailing single digit is dropped rather than failing the
  // decode.
  EXPECT_EQ(DecodePassword("54235", key), "ab");  // odd last character ignored
  // A pair that is not hex still yields one character instead of an error; here it comes out as
  // the key's first character XOR 32.
  EXPECT_EQ(DecodePassword("zz", key), std::string(1, static_cast<char>('5' ^ 32)));
  // With an empty key the bytes pass through unchanged: 'a' is 0x61 and 'b' is 0x62.
  EXPECT_EQ(EncodePassword("ab", ""), "6162");
  // Pins the built-in key to the one whose worked values appear above.
  EXPECT_EQ(PasswordKey(), key);
}

// Stored bytes are the Windows-1251 bytes of the password, one per letter.
TEST(CamPassword, NonAsciiPasswordsAreEncodedFromTheirCodePageBytes) {
  const std::pair<const char*, const char*> cases[] = {
      {"пароль", "daa1c1add2b9"},
      {"Ёж и ъ", "9da711ab19bf"},
      {"№1 пароль", "8c7011acd9b5dcdcbe"},
  };
  // Each case is checked both ways, so encoding and decoding must agree on the code-page
  // conversion as well as on the XOR.
  for (const auto& [password, stored] : cases) {
    SCOPED_TRACE(password);
    EXPECT_EQ(EncodePassword(password), stored);
    EXPECT_EQ(DecodePassword(stored), password);
  }
}

TEST_F(IPCam2SettingsTest, SavedFileReadsBackIdentically) {
  // The file name follows the camera name, under cfg/IPCams in the temporary home.
  const std::string path = home / "cfg/IPCams/Front door.cam";
  auto cam = Camera();
  cam->SetCamName("Front door");
  cam->SetHost(" 10.0.0.5 ");
  cam->SetPort(8080);
  cam->SetPassword("pw");
  cam->SetProxyPassword("proxy secret");
  cam->SetAutostart(false);
  cam->SetCaptionPosition("bottom");
  cam->SetRotateAngle(90);
  cam->SetMotionDetection(true);
  cam->SetFramePauseOnMotion(50);
  cam->SetFastMotionAnalysis(true);
  cam->SetCommand("Preset3Command", "/preset?3");
  cam->SetTitlesServerPass("tpass");
  cam->SetMinDiskFreeSpace(20'000'000);
  cam->SetDisplayRect(TRect{10, 20, 650, 500});
  // Values a load would change (an empty caption, a pause time of 0) are set
  // to what they load as, so the file reads back identically.
  cam->SetCaption("Front door");
  cam->SetReturnFramePauseTime(5);
  // Saving also turns PasswordCrypt on, as the next line checks, so the password reaches the disk
  // only in its encoded form.
  ASSERT_TRUE(cam->SaveToFile(path).ok());
  EXPECT_TRUE(cam->PasswordCrypt());

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The file is created readable and writable by its owner only (octal 600), since it holds
  // passwords.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = testing::ReadWholeFile(path);
  EXPECT_NE(text.find("Password=" + EncodePassword("pw")), std::string::npos);
  // The proxy password must not appear as plain text anywhere in the file.
  EXPECT_EQ(text.find("proxy secret"), std::string::npos);

  auto back = Camera();
  ASSERT_TRUE(back->LoadFromFile(path).ok());
  EXPECT_EQ(back->CamName(), "Front door");
  EXPECT_EQ(back->Host(), "10.0.0.5");
  EXPECT_EQ(back->Port(), 8080);
  EXPECT_EQ(back->Password(), "pw");
  EXPECT_EQ(back->ProxyPassword(), "proxy secret");
  EXPECT_FALSE(back->Autostart());
  EXPECT_EQ(back->CaptionPosition(), "bottom");
  EXPECT_EQ(back->RotateAngle(), 90);
  EXPECT_TRUE(back->MotionDetection());
  EXPECT_EQ(back->FramePauseOnMotion(), 50);
  EXPECT_TRUE(back->FastMotionAnalysis());
  EXPECT_EQ(back->Command("Preset3Command"), "/preset?3");
  EXPECT_EQ(back->TitlesServerPass(), "tpass");
  EXPECT_EQ(back->MinDiskFreeSpace(), 20'000'000);
  EXPECT_EQ(back->DisplayRect(), (TRect{10, 20, 650, 500}));
  EXPECT_EQ(back->Caption(), "Front door");

  // Saving what was loaded gives the same file.
  const std::string again = home / "cfg/IPCams/copy/Front door.cam";
  ASSERT_TRUE(back->SaveToFile(again).ok());
  // Byte equality with the first file shows that the save is repeatable and that the load keeps
  // every value it read.
  EXPECT_EQ(testing::ReadWholeFile(again), text);
}

TEST_F(IPCam2SettingsTest, MissingFileChangesNothing) {
  auto cam = Camera();
  cam->SetHost("10.1.1.1");
  // A path that does not exist reports success and leaves the values already set, and defaults
  // such as the name "Camera", untouched.
  EXPECT_TRUE(cam->LoadFromFile(home / "none.cam").ok());
  EXPECT_EQ(cam->Host(), "10.1.1.1");
  EXPECT_EQ(cam->CamName(), "Camera");
}

// Each case is a small file loaded into a fresh camera; its check returns true when the loaded
// values match. The files end lines with "\n" alone, while saves write "\r\n", so the reader
// accepts both.
TEST_F(IPCam2SettingsTest, EdgeCases) {
  struct TCase {
    const char* name;
    const char* file;
    std::function<bool(TIPCam2&)> check;
  };
  const TCase cases[] = {
      {"Autostart2IsOff", "[General]\nAutostart=2\n", [](TIPCam2& c) { return !c.Autostart(); }},
      {"MotionDetection2IsOn", "[MotionDetector]\nMotionDetection=2\n", [](TIPCam2& c) { return c.MotionDetection(); }},
      {"MotionDetection256IsOff", "[MotionDetector]\nMotionDetection=256\n",
       [](TIPCam2& c) { return !c.MotionDetection(); }},
      {"PlainProxyPassword", "[Connection]\nProxyPassword=plain\n",
       [](TIPCam2& c) { return c.ProxyPassword() == "plain" && !c.ProxyPasswordCrypt(); }},
      {"OddPassword", "[Connection]\nPasswordCrypt=1\nPassword=54235\n",
       [](TIPCam2& c) { return c.Password() == "ab"; }},
      {"CapitalBottomIgnored", "[Video]\nCaptionPosition=Bottom\n",
       [](TIPCam2& c) { return c.CaptionPosition() == "top"; }},
      {"Rotate45", "[Video]\nRotateAngle=45\n", [](TIPCam2& c) { return c.RotateAngle() == 0; }},
      {"Port70000", "[Connection]\nPort=70000\n", [](TIPCam2& c) { return c.Port() == 80; }},
      {"FramePause0", "[Connection]\nFramePause=0\n", [](TIPCam2& c) { return c.FramePause() == 5; }},
      {"ImageTimeOut500", "[Connection]\nImageTimeOut=500\n", [](TIPCam2& c) { return c.ImageTimeOut() == 1000; }},
      {"EmptyCaptionIsName", "[Video]\nCaption=  \n", [](TIPCam2& c) { return c.Caption() == "cam"; }},
      {"UnreadablePort", "[Connection]\nPort=abc\n", [](TIPCam2& c) { return c.Port() == 80; }},
      {"ReturnFramePauseDefault", "[General]\n", [](TIPCam2& c) { return c.ReturnFramePauseTime() == 5; }},
      {"FastMotionAnalysisDefault", "[General]\n", [](TIPCam2& c) { return !c.FastMotionAnalysis(); }},
      {"FastMotionAnalysis1IsOn", "[MotionDetector]\nFastMotionAnalysis=1\n",
       [](TIPCam2& c) { return c.FastMotionAnalysis(); }},
      {"FastMotionAnalysis0IsOff", "[MotionDetector]\nFastMotionAnalysis=0\n",
       [](TIPCam2& c) { return !c.FastMotionAnalysis(); }},
      {"RtspKeysAnyCaseTrimmed", "[Connection]\nProtocol= rtsp \nRTSPTransport=Udp\nDetectPath= /sub?a=1&b=2 \n",
       [](TIPCam2& c) {
         // Values are trimmed and matched regardless of case: " rtsp " reads as RTSP and "Udp" as
         // UDP, while the path keeps its query text.
         return c.Protocol() == TCamProtocol::RTSP && c.RTSPTransport() == TRtspTransport::UDP &&
                c.DetectPath() == "/sub?a=1&b=2";
       }},
      {"UnknownProtocolAndTransportAreTheDefaults", "[Connection]\nProtocol=RTSPS\nRTSPTransport=SCTP\n",
       [](TIPCam2& c) { return c.Protocol() == TCamProtocol::HTTP && c.RTSPTransport() == TRtspTransport::TCP; }},
      {"MissingRtspKeys", "[General]\n",
       [](TIPCam2& c) {
         // With no RTSP keys the camera falls back to HTTP, TCP transport, an empty detect path
         // and port 80.
         return c.Protocol() == TCamProtocol::HTTP && c.RTSPTransport() == TRtspTransport::TCP &&
                c.DetectPath().empty() && c.Port() == 80;
       }},
      {"MissingRecording", "[General]\n",
       [](TIPCam2& c) {
         // Defaults of a file with no Recording section: recording off, scene age 7, scene
         // duration 60, pre- and post-alarm times 2000, a buffer of 33554432 bytes (32 MiB), and
         // the record folder taken from the recording control.
         return !c.EnableRecording() && c.UseMaxSceneAge() && c.MaxSceneAge() == 7 && c.UseMaxSceneSize() &&
                c.UseMaxSceneDuration() && c.MaxSceneDuration() == 60 && !c.UseMinDiskFreeSpace() &&
                !c.UseMaxCameraUsedDiskSpace() && c.UsePostAlarmRecordingTime() && c.PostAlarmRecordingTime() == 2000 &&
                c.UsePreAlarmRecordingTime() && c.PreAlarmRecordingTime() == 2000 &&
                c.PreAlarmMaxBufferSize() == 33554432 && !c.CloseSceneIfTimeOut() &&
                c.RecordDir() == c.RecordingControl().RecordDir();
       }},
  };
  // Every case rewrites the same file and builds a new camera, so no value carries over from an
  // earlier case.
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    home.WriteFile("cam.cam", tc.file);
    auto cam = Camera();
    ASSERT_TRUE(cam->LoadFromFile(home / "cam.cam").ok());
    EXPECT_TRUE(tc.check(*cam));
  }
}

// A file saved before the fast analysis existed only gains its line, at the
// end of the motion detector's section, when it is saved again.
TEST_F(IPCam2SettingsTest, OlderFileGainsOnlyTheFastAnalysisLine) {
  const std::string path = home / "cam.cam";
  auto cam = Camera();
  // Values a load would change are set to what they load as.
  cam->SetCamName("cam");
  cam->SetCaption("cam");
  cam->SetReturnFramePauseTime(5);
  cam->SetMotionDetection(true);
  // The first save writes FastMotionAnalysis=0 with "\r\n" line ends; cutting that line out gives
  // a file without the key.
  ASSERT_TRUE(cam->SaveToFile(path).ok());
  const std::string line = "FastMotionAnalysis=0\r\n";
  std::string text = home.ReadFile("cam.cam");
  const std::size_t at = text.find(line);
  ASSERT_NE(at, std::string::npos);
  std::string older = text;
  older.erase(at, line.size());
  home.WriteFile("cam.cam", older);

  auto back = Camera();
  ASSERT_TRUE(back->LoadFromFile(path).ok());
  // Loading and saving again must add the missing line and change nothing else.
  ASSERT_TRUE(back->SaveToFile(path).ok());
  text = home.ReadFile("cam.cam");
  const std::size_t section = older.find("[MotionDetector]");
  ASSERT_NE(section, std::string::npos);
  // The section ends just before the next "\r\n[" header, or at the end of the file when it is the
  // last section.
  const std::size_t next = older.find("\r\n[", section);
  // next + 2 keeps the section's last "\r\n". Example: for "X=1\r\n\r\n[Next]", end starts at '['
  // and the loop below steps back two bytes to just after "X=1\r\n".
  std::size_t end = next == std::string::npos ? older.size() : next + 2;
  while (end >= 4 && older.compare(end - 4, 4, "\r\n\r\n") == 0) end -= 2;  // after the last line that is not blank
  std::string expected = older;
  expected.insert(end, line);
  EXPECT_EQ(text, expected);
}

TEST_F(IPCam2SettingsTest, ProxyPasswordIsEncodedAfterTheNextSave) {
  // The proxy password is stored plain, with no crypt flag.
  home.WriteFile("cam.cam", "[Connection]\nProxyPassword=plain\n");
  auto cam = Camera();
  ASSERT_TRUE(cam->LoadFromFile(home / "cam.cam").ok());
  // The password is never set again; the load followed by a save alone must encode it and set its
  // flag.
  ASSERT_TRUE(cam->SaveToFile(home / "cam.cam").ok());
  const std::string text = home.ReadFile("cam.cam");
  EXPECT_NE(text.find("ProxyPasswordCrypt=1"), std::string::npos);
  EXPECT_NE(text.find("ProxyPassword=" + EncodePassword("plain")), std::string::npos);
}

// A file of an earlier installation holds the encoded Windows-1251 bytes: its
// passwords load as the text they were, travel to the camera as that text and
// are saved back as the same bytes.
TEST_F(IPCam2SettingsTest, NonAsciiPasswordsOfAStoredFileLoadSaveAndLogIn) {
  const std::string stored = "daa1c1add2b9";  // "пароль"
  home.WriteFile("cfg/IPCams/cam.cam",
                 "[Connection]\r\nHost=127.0.0.1\r\nPath=/\r\nUsername=admin\r\n"
                 "PasswordCrypt=1\r\nPassword=" +
                     stored +
                     "\r\nProxyPasswordCrypt=1\r\n"
                     "ProxyPassword=" +
                     stored +
                     "\r\n[Titles]\r\nTitlesServerPassCrypt=1\r\n"
                     "TitlesServerPass=" +
                     stored + "\r\n");
  auto cam = Camera();
  // The stored bytes decode through the code page into UTF-8 text, and each of the three passwords
  // gets the same result.
  ASSERT_TRUE(cam->LoadFromFile(home / "cfg/IPCams/cam.cam").ok());
  EXPECT_EQ(cam->Password(), "пароль");
  EXPECT_EQ(cam->ProxyPassword(), "пароль");
  EXPECT_EQ(cam->TitlesServerPass(), "пароль");

  ASSERT_TRUE(cam->SaveToFile(home / "cfg/IPCams/again.cam").ok());
  const std::string text = home.ReadFile("cfg/IPCams/again.cam");
  // Each key is searched with its leading "\n" so that "Password=" cannot match inside
  // "ProxyPassword=".
  for (const char* key : {"\nPassword=", "\nProxyPassword=", "\nTitlesServerPass="})
    EXPECT_NE(text.find(key + stored + "\r\n"), std::string::npos) << key;

  TFakeCameraConfig config;
  config.user = "admin";
  config.password = "пароль";
  TFakeCamera fake(config);
  ASSERT_TRUE(fake.Start().ok());
  cam->SetPort(fake.Port());
  cam->SetBasicAuthorization(true);
  cam->Connect();
  EXPECT_TRUE(testing::PumpUntil([&] { return cam->FramesCount() >= 1; }));
  cam->Disconnect();
  // The first request the fake logged carries Basic authorization built from the same user and the
  // decoded password.
  EXPECT_NE(fake.RequestLog().at(0).find("Authorization: " + TFakeCamera::BasicAuthorization("admin", "пароль")),
            std::string::npos);
  // The header carries the letters' Windows-1251 bytes.
  EXPECT_EQ(TFakeCamera::BasicAuthorization("admin", "пароль"), "Basic YWRtaW467+Dw7uv8");
}

// A full disk: a save writes the whole file or leaves what was there; never
// an empty or half-written file, neither in place of the old one nor beside.
TEST_F(IPCam2SettingsTest, ASaveOnAFullDiskLeavesTheOldFileWholeAndNoNewFile) {
  const std::string folder = home / "cfg/IPCams";
  // A small volume mounted over the camera folder, which the test can later fill.
  testing::TFullVolume volume(folder, 256);
  // Skips rather than fails where no tmpfs can be mounted.
  if (!volume.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs for the full disk here: " << volume.Error();
  auto cam = Camera();
  cam->SetHost("10.0.0.1");
  // Old.cam is written while space remains, giving the test a good file to protect.
  ASSERT_TRUE(cam->SaveToFile(folder + "/Old.cam").ok());
  const std::string good = testing::ReadWholeFile(folder + "/Old.cam");
  ASSERT_NE(good.find("Host=10.0.0.1"), std::string::npos);
  ASSERT_TRUE(volume.Fill());

  cam->SetHost("10.0.0.2");
  // Overwriting an existing file and creating a new one must both fail and report the system's
  // out-of-space message.
  for (const char* name : {"Old.cam", "New.cam"}) {
    SCOPED_TRACE(name);
    const TStatus saved = cam->SaveToFile(folder + "/" + name);
    EXPECT_FALSE(saved.ok());
    EXPECT_NE(saved.Message().find("No space left on device"), std::string::npos) << saved.Message();
  }
  EXPECT_EQ(testing::ReadWholeFile(folder + "/Old.cam"), good);
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  // Only .ballast and Old.cam remain, so neither save left a temporary or partial file beside
  // them.
  EXPECT_EQ(names, (std::set<std::string>{".ballast", "Old.cam"}));
}

TEST_F(IPCam2SettingsTest, TenGigabyteSceneSizeReads) {
  // 10737418240 is 10 GiB, beyond the 32-bit range; it must load without error and the key after
  // it is still read.
  home.WriteFile("cam.cam", "[Recording]\nMaxSceneSize=10737418240\nMaxSceneDuration=30\n");
  auto cam = Camera();
  EXPECT_TRUE(cam->LoadFromFile(home / "cam.cam").ok());
  EXPECT_EQ(cam->MaxSceneDuration(), 30);
}

TEST_F(IPCam2SettingsTest, BadSixtyFourBitValueFailsTheLoad) {
  // "12x" has trailing characters that are not digits, which fails the 64-bit conversion.
  home.WriteFile("cam.cam",
                 "[Recording]\nMaxCameraUsedDiskSpace=12x\nUseMaxSceneAge=0\n[MotionDetector]\nThreshold=7\n");
  auto cam = Camera();
  const TStatus status = cam->LoadFromFile(home / "cam.cam");
  EXPECT_FALSE(status.ok());
  // The failure is a conversion error, and its message names the key that failed.
  EXPECT_EQ(status.Kind(), TErrorKind::Convert);
  EXPECT_NE(status.Message().find("MaxCameraUsedDiskSpace"), std::string::npos);
  // The keys after it and the detector's section are not read.
  EXPECT_TRUE(cam->UseMaxSceneAge());
  EXPECT_NE(cam->MotionDetector().Threshold(), 7);
}

}  // namespace
}  // namespace norvista
