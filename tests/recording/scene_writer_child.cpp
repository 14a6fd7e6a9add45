// Records frames into one scene until it is killed, as the recorder does:
// pictures of a few sizes, one after another, with a caption. Used by the
// test that kills a recording process at random moments.
// Arguments: data-file index-file.
#include <string>
#include <vector>

#include "common/Clock.h"
#include "recorder/recording/Scene.h"
#include "tests/support/JpegFixtures.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  try {
    const std::vector<std::string> pictures = {
        norvista::testing::MakeJpeg(160, 120, 1),
        norvista::testing::MakeJpeg(640, 480, 2),
        norvista::testing::MakeJpeg(320, 240, 3),
        norvista::testing::MakeJpeg(1280, 960, 4, 95),
    };
    norvista::TSystemClock clock;
    norvista::TScene scene(argv[1], argv[2], clock);
    if (!scene.IsOpen()) return 1;
    scene.SetCaption("Ворота 1\r\nДвор\r\n");
    // Bounded, though the test kills it long before.
    for (long i = 0; i < 10'000'000; ++i) {
      const std::string& jpeg = pictures[static_cast<std::size_t>(i) % pictures.size()];
      if (!scene.WriteFrame(reinterpret_cast<const std::uint8_t*>(jpeg.data()), static_cast<std::int32_t>(jpeg.size()),
                            clock.Now()))
        return 1;
    }
    return 0;
  } catch (...) {
    return 1;
  }
}
