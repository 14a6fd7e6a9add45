// A camera with titles on, pointed at the test titles server: the lines the
// server pushes for the camera's channel appear on its picture and are
// recorded with its frames; lines of another channel are not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/camera/CamViewTestSupport.h"
#include "tools/scene/SceneFormat.h"
#include "tools/titles-server/TitlesServer.h"

namespace norvista {
namespace {

using testing::PixelAt;
using testing::PumpUntil;
using testing::TRgb;

// The caption lines of the newest frame of every scene below `folder`.
std::vector<std::vector<std::string>> LastFrameCaptions(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::vector<std::string>> captions;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    scenetool::TScenePair pair;
    if (entry.path().extension() != ".dat" || !scenetool::ScenePairFor(entry.path().string(), pair)) continue;
    std::vector<scenetool::TIndexRecord> records;
    std::size_t partial = 0;
    std::string error;
    if (!scenetool::ReadIndex(pair.indexFile, records, partial, error) || records.empty()) continue;
    std::ifstream in(pair.dataFile, std::ios::binary);
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    scenetool::TFrameHeader header;
    scenetool::TFrameMetadata meta;
    if (scenetool::ParseFrameHeader(data, static_cast<std::size_t>(records.back().offset), header) &&
        scenetool::ParseMetadata(header.metadata, meta))
      captions.push_back(meta.captionLines);
  }
  return captions;
}

class CamTitlesTest : public testing::TCamViewFixture {};

TEST_F(CamTitlesTest, PushedLinesAreShownAndRecorded) {
  TTitlesServerConfig config;
  config.auth = TTitlesServerAuth::Md5;
  config.password = "secret";
  TTitlesServer server(config);
  ASSERT_TRUE(server.Start().ok());

  auto cam = ConnectedCamera();
  cam->SetTitlesServerIP("127.0.0.1");
  cam->SetTitlesServerPort(server.Port());
  cam->SetTitlesServerLogin("root");
  cam->SetTitlesServerPass("secret");
  cam->SetTitlesChannelID(3);
  cam->SetTitlesRect(TRect{0, 0, 320, 240});
  cam->SetRecordTitles(true);
  cam->SetShowTitles(true);
  ASSERT_TRUE(PumpUntil([&] { return server.LoginsAccepted() >= 1; }));

  cam->SetRecordDir(home / "storage");
  cam->StartRecording();
  server.SendTitles(4, "Другой канал");
  server.SendTitles(3, "Касса 2: 150,00");
  ASSERT_TRUE(PumpUntil([&] { return cam->Titles().find("Касса 2: 150,00") != std::string::npos; }));
  EXPECT_EQ(cam->Titles().find("Другой канал"), std::string::npos);

  // On the picture: yellow text in the block.
  int yellow = -1;
  cam->OnNewBitmap = [&](TIPCam2&, TCamImage& bitmap) {
    yellow = 0;
    for (int y = 0; y < bitmap.Height(); ++y)
      for (int x = 0; x < bitmap.Width(); ++x) {
        const TRgb p = PixelAt(bitmap, x, y);
        if (p.r > 200 && p.g > 200 && p.b < 60) ++yellow;
      }
  };
  ASSERT_TRUE(PumpUntil([&] { return yellow > 0; }));
  cam->OnNewBitmap = nullptr;

  // In the scene: frames recorded after the line carry it.
  const std::int64_t recorded = cam->RecordFramesCount();
  ASSERT_TRUE(PumpUntil([&] { return cam->RecordFramesCount() >= recorded + 5; }));
  cam->Disconnect();
  cam->SetShowTitles(false);
  const auto captions = LastFrameCaptions(home / "storage");
  ASSERT_FALSE(captions.empty());
  bool found = false;
  for (const auto& lines : captions)
    for (const std::string& line : lines) {
      if (line == "Касса 2: 150,00") found = true;
      EXPECT_EQ(line.find("Другой канал"), std::string::npos);
    }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace norvista
