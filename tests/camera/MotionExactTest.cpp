// The camera's motion decisions on real clips made by ffmpeg, frame by frame,
// against a plain computation of the detector's rule written here: segment
// means of TurboJPEG's full decode (with live video on, of the full decode
// scaled to the window by nearest neighbour), their brightness compared with
// the previous frame's. The clips have fine detail, sensor noise, saturated
// colour bars and a moving box, and grids whose edges cut the JPEG's 8-pixel
// blocks; any picture other than the one the rule names (a decode shrunk by
// TurboJPEG, block averages weighed back) shows as a different intensity.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "recorder/camera/IPCam2.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempHome.h"
#include "tools/fakecam/FakeCamera.h"

namespace norvista {
namespace {

using testing::PumpUntil;
using testing::TChildProcess;

constexpr double kSensitivity = 4;
constexpr double kThreshold = 1.5;
constexpr double kMaxIntensity = 90;
constexpr double kMinBrightness = 10;
constexpr double kMaxBrightness = 80;

// A file of JPEG frames one after the other, cut at each end marker that a
// start marker follows.
std::vector<std::string> SplitFrames(const std::string& bytes) {
  std::vector<std::string> frames;
  std::size_t start = bytes.find("\xFF\xD8");
  while (start != std::string::npos) {
    const std::size_t end = bytes.find("\xFF\xD9\xFF\xD8", start + 2);
    const std::size_t stop = end == std::string::npos ? bytes.size() : end + 2;
    frames.push_back(bytes.substr(start, stop - start));
    start = end == std::string::npos ? std::string::npos : end + 2;
  }
  return frames;
}

// A bottom-up picture: pixel (x, y) with y counted from the lowest row.
struct TPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgr;  // top row first, 3 bytes a pixel, no padding
  const std::uint8_t* At(int x, int y) const {
    return &bgr[(static_cast<std::size_t>(height - 1 - y) * width + x) * 3];
  }
};

TPicture FullDecode(const std::string& jpeg) {
  TPicture p;
  tjhandle tj = tjInitDecompress();
  const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
  int subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj, data, jpeg.size(), &p.width, &p.height, &subsamp, &colorspace) == 0) {
    p.bgr.resize(static_cast<std::size_t>(p.width) * p.height * 3);
    tjDecompress2(tj, data, jpeg.size(), p.bgr.data(), p.width, p.width * 3, p.height, TJPF_BGR, 0);
  }
  tjDestroy(tj);
  return p;
}

// Nearest neighbour in 16.16 steps, the first sample half a step in, rows
// counted from the bottom in both pictures.
TPicture Scaled(const TPicture& s, int width, int height) {
  TPicture d;
  d.width = width;
  d.height = height;
  d.bgr.resize(static_cast<std::size_t>(width) * height * 3);
  const std::int64_t sx = static_cast<std::int64_t>(s.width) * 65536 / width;
  const std::int64_t sy = static_cast<std::int64_t>(s.height) * 65536 / height;
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      const std::uint8_t* from =
          s.At(static_cast<int>((sx / 2 + i * sx) / 65536), static_cast<int>((sy / 2 + j * sy) / 65536));
      std::uint8_t* to = const_cast<std::uint8_t*>(d.At(i, j));
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
    }
  }
  return d;
}

struct TVerdict {
  double intensity = 0;
  bool motion = false;
};

// The rule, one frame at a time; the first frame only fills the table.
class TReference {
 public:
  TReference(int columns, int rows) : m_columns(columns), m_rows(rows) {}

  TVerdict Next(const TPicture& p, double& brightness) {
    const int sw = (p.width + m_columns - 1) / m_columns;
    const int sh = (p.height + m_rows - 1) / m_rows;
    const int threshold = static_cast<int>(std::nearbyint(kSensitivity * 2.56));
    std::vector<int> luma;
    for (int y0 = 0; y0 < p.height; y0 += sh) {
      for (int x0 = 0; x0 < p.width; x0 += sw) {
        std::array<std::uint64_t, 3> sum{};
        std::uint64_t count = 0;
        for (int y = y0; y < std::min(y0 + sh, p.height); ++y) {
          for (int x = x0; x < std::min(x0 + sw, p.width); ++x, ++count) {
            for (int c = 0; c < 3; ++c) sum[c] += p.At(x, y)[c];
          }
        }
        const int blue = static_cast<int>(sum[0] / count);
        const int green = static_cast<int>(sum[1] / count);
        const int red = static_cast<int>(sum[2] / count);
        luma.push_back((77 * red + 150 * green + 29 * blue) >> 8);
      }
    }
    const int n = static_cast<int>(luma.size());
    int moving = 0;
    std::uint32_t total = 0;
    for (int k = 0; k < n; ++k) {
      total += static_cast<std::uint32_t>(luma[k]);
      if (!m_previous.empty() && std::abs(luma[k] - m_previous[k]) >= threshold) ++moving;
    }
    m_previous = luma;
    TVerdict v;
    v.intensity = static_cast<double>(moving) / n * 100;
    brightness = static_cast<double>(total / static_cast<std::uint32_t>(n)) / 256 * 100;
    v.motion = kThreshold <= v.intensity && v.intensity <= kMaxIntensity && kMinBrightness <= brightness &&
               brightness <= kMaxBrightness;
    return v;
  }

 private:
  int m_columns;
  int m_rows;
  std::vector<int> m_previous;
};

struct TClip {
  const char* name;
  const char* graph;
  const char* quality;
};

// testsrc2 is fine detail in motion; the bars are saturated colour with a
// white box that jumps 60 pixels a frame; both under temporal noise.
constexpr TClip kDetail = {"detail", "testsrc2=size=640x480:rate=25,noise=alls=24:allf=t+u", "4"};
constexpr TClip kBars = {"bars",
                         "smptebars=size=704x576:rate=25[bg];color=c=white:size=157x149:rate=25[fg];"
                         "[bg][fg]overlay=x='mod(t*1500\\,540)':y=210,noise=alls=10:allf=t",
                         "3"};

class MotionExactTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::TestApp(); }

  std::vector<std::string> MakeClip(const TClip& clip) {
    const std::string file = home / (std::string(clip.name) + ".mjpeg");
    TChildProcess ffmpeg({"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          clip.graph, "-frames:v", "30", "-q:v", clip.quality, "-f", "mjpeg", file},
                         home / "ffmpeg.log");
    if (!ffmpeg.Started() || !ffmpeg.WaitExit(std::chrono::seconds(60))) return {};
    return SplitFrames(testing::ReadWholeFile(file));
  }

  testing::TTempHome home;
  TManualClock clock;
  TSystemClock realClock;
};

TEST_F(MotionExactTest, DecisionsMatchThePlainRuleOnTheFullDecode) {
  if (!TChildProcess::Available("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  struct TCase {
    const TClip* clip;
    int columns, rows;
    bool liveVideo;
    int displayWidth, displayHeight;  // with live video on
  } cases[] = {
      // Segments of 20 x 20 and 11 x 12 pixels: most edges cut 8-pixel blocks.
      {&kDetail, 32, 24, false, 0, 0},
      {&kBars, 64, 48, false, 0, 0},
      // Windows of half the frame and less, which TurboJPEG could reach by
      // shrinking while decoding.
      {&kDetail, 32, 24, true, 320, 240},
      {&kBars, 32, 24, true, 300, 250},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.clip->name << " " << c.columns << "x" << c.rows
                                      << (c.liveVideo ? " live" : ""));
    TFakeCameraConfig config;
    config.frames = MakeClip(*c.clip);
    ASSERT_GE(config.frames.size(), 20u) << home.ReadFile("ffmpeg.log");
    config.fps = 50;
    TFakeCamera fake(config);
    ASSERT_TRUE(fake.Start().ok());

    TIPCam2 cam(home.Path(), clock, &realClock);
    cam.SetHost("127.0.0.1");
    cam.SetPort(fake.Port());
    cam.SetPath("/");
    cam.SetBasicAuthorization(false);
    cam.SetLiveVideo(c.liveVideo);
    if (c.liveVideo) cam.SetDisplayRect(TRect{0, 0, c.displayWidth, c.displayHeight});
    TMotionDetector& md = cam.MotionDetector();
    md.SetColumns(c.columns);
    md.SetRows(c.rows);
    md.SetGlobalSensitivity(kSensitivity);
    md.SetThreshold(kThreshold);
    cam.SetMotionDetection(true);

    // Each delivered frame's bytes, then the detector's verdict on it.
    struct TSeen {
      std::string jpeg;
      TVerdict verdict;
      bool analysed = false;
    };
    std::vector<TSeen> seen;
    cam.OnNewFrame = [&](TIPCam2&, const std::uint8_t* jpeg, std::int32_t length) {
      seen.push_back({std::string(reinterpret_cast<const char*>(jpeg), static_cast<std::size_t>(length)), {}, false});
    };
    const auto verdict = [&](bool motion) {
      return [&seen, motion](TMotionDetector&, double intensity) {
        ASSERT_FALSE(seen.empty());
        seen.back().verdict = {intensity, motion};
        seen.back().analysed = true;
      };
    };
    cam.OnMotionDetected = verdict(true);
    cam.OnMotionNotDetected = verdict(false);
    cam.Connect();
    constexpr std::size_t kFrames = 40;  // more than the clip: its loop starts over too
    ASSERT_TRUE(PumpUntil([&] { return seen.size() >= kFrames; }, std::chrono::seconds(60)));
    cam.Disconnect();

    TReference reference(c.columns, c.rows);
    int motionFrames = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "frame " << i);
      ASSERT_TRUE(seen[i].analysed);
      const TPicture full = FullDecode(seen[i].jpeg);
      double brightness = 0;
      const TVerdict want =
          reference.Next(c.liveVideo ? Scaled(full, c.displayWidth, c.displayHeight) : full, brightness);
      EXPECT_EQ(seen[i].verdict.intensity, want.intensity);
      EXPECT_EQ(seen[i].verdict.motion, want.motion) << "brightness " << brightness;
      motionFrames += want.motion ? 1 : 0;
    }
    // The clip moves: the comparison covered motion frames, not only quiet ones.
    EXPECT_GT(motionFrames, 0);
  }
}

}  // namespace
}  // namespace norvista
