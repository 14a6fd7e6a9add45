// What the player tests share: a temporary program folder whose cameras
// record real scenes through the recorder's scene writer, each frame a
// distinct JPEG with its own caption line.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/DateTime.h"
#include "recorder/recording/Scene.h"
#include "tests/support/JpegFixtures.h"
#include "tests/support/TempHome.h"

namespace norvista::testing {

inline TDateTime At(int hour, int minute, int second, int msec = 0, int day = 3) {
  return EncodeDateTime({2025, 3, day}, {hour, minute, second, msec});
}

// A frame as the camera sent it.
struct TSentFrame {
  TDateTime time = 0;
  std::string jpeg;
  std::string caption;  // the one recorded line
};

class TRecordedHome {
 public:
  // The camera's settings file, recording below rec/.
  std::string AddCamera(const std::string& name) {
    m_home.WriteFile("cfg/IPCams/" + name + ".cam",
                     "[Recording]\r\nRecordDir=" + (m_home / "rec") + "\r\nRecordDirNameFormat=yyyy-mm-dd\r\n");
    return m_home / ("cfg/IPCams/" + name + ".cam");
  }

  // A scene of `count` frames `stepMs` apart, `width` x `height`; frame i's
  // caption is `prefix` + its number among all frames of the camera.
  void Record(const std::string& camName, TDateTime start, int count, int stepMs, int width, int height,
              int orientation = 1) {
    const TScenePaths paths = ScenePathsFor(m_home / "rec", camName, "yyyy-mm-dd", start);
    TScene scene(paths.dataFile, paths.indexFile, m_clock);
    scene.SetRecordCaption(true);
    scene.SetOrientation(orientation);
    std::vector<TSentFrame>& sent = m_sent[camName];
    for (int i = 0; i < count; ++i) {
      TSentFrame frame;
      frame.time = IncMilliSecond(start, static_cast<std::int64_t>(i) * stepMs);
      frame.jpeg = MakeJpeg(width, height, static_cast<int>(sent.size()) * 7 + 1);
      frame.caption = camName + " " + std::to_string(sent.size());
      scene.SetCaption(frame.caption + "\r\n");
      ASSERT_TRUE(scene.WriteFrame(reinterpret_cast<const std::uint8_t*>(frame.jpeg.data()),
                                   static_cast<std::int32_t>(frame.jpeg.size()), frame.time));
      sent.push_back(frame);
    }
  }
  const std::vector<TSentFrame>& Sent(const std::string& camName) { return m_sent[camName]; }

  const std::string& Path() const { return m_home.Path(); }

 private:
  TTempHome m_home;
  TManualClock m_clock{At(12, 0, 0)};
  std::map<std::string, std::vector<TSentFrame>> m_sent;
};

}  // namespace norvista::testing
