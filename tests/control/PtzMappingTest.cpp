// Gesture codes turned the way the picture is shown: mirroring, the invert
// setting, rotation, and the point-and-move position in camera pixels.
#include "recorder/control/PtzMapping.h"

#include <gtest/gtest.h>

namespace norvista {
namespace {

// One row of the table: a gesture code and a position in view pixels go in, and the code and
// position the camera should get come out.
struct TCase {
  const char* name;
  TPtzView view;
  int code, x, y;
  int wantCode, wantX, wantY;
};

// Mirror flags, invert and angle default to off and 0, so a case spells out only what it turns on.
// The arguments go into TPtzView in its declaration order.
TPtzView View(int w, int h, int ow, int oh, bool rh = false, bool rv = false, bool inv = false, int angle = 0) {
  return TPtzView{w, h, ow, oh, rh, rv, inv, angle};
}

TEST(PtzMapping, MirroringAndRotationTurnCodesAndPositions) {
  // Inverting maps a position to size minus it: with 320 x 240, (10, 20) becomes (310, 220). With
  // the camera picture at 640 x 480 and a 90° view, (80, 60) becomes (160, 360): x is doubled, and
  // y is 480 minus twice 60. An empty view gives 0, 0 rather than scaling.
  const TCase cases[] = {
      {"plain", View(320, 240, 320, 240), kPtzMoveLeft, 10, 20, kPtzMoveLeft, 10, 20},
      {"invert swaps both axes", View(320, 240, 320, 240, false, false, true), kPtzMoveLeft, 10, 20, kPtzMoveRight, 310,
       220},
      {"invert swaps up", View(320, 240, 320, 240, false, false, true), kPtzMoveUp, 0, 0, kPtzMoveDown, 320, 240},
      {"mirror and invert cancel", View(320, 240, 320, 240, true, false, true), kPtzMoveLeft, 10, 20, kPtzMoveLeft, 10,
       220},
      {"vertical mirror only", View(320, 240, 320, 240, false, true), kPtzMoveDown, 0, 40, kPtzMoveUp, 0, 200},
      {"rotate 90 up is left", View(320, 240, 320, 240, false, false, false, 90), kPtzMoveUp, 0, 0, kPtzMoveLeft, 0,
       240},
      {"rotate 90 left is down", View(320, 240, 640, 480, false, false, false, 90), kPtzMoveLeft, 80, 60, kPtzMoveDown,
       160, 360},
      {"rotate 180", View(320, 240, 320, 240, false, false, false, 180), kPtzMoveRight, 20, 10, kPtzMoveLeft, 300, 230},
      {"rotate 270 up is right", View(320, 240, 320, 240, false, false, false, 270), kPtzMoveUp, 20, 40, kPtzMoveRight,
       267, 15},
      {"rotate 270 right is down", View(320, 240, 320, 240, false, false, false, 270), kPtzMoveRight, 0, 0,
       kPtzMoveDown, 320, 0},
      {"click in a bigger camera picture", View(640, 480, 1280, 960), kPtzMoveXY, 320, 240, kPtzMoveXY, 640, 480},
      // 1 x 3 / 2 = 1.5 and 3 x 3 / 2 = 4.5: halves go to the even neighbour.
      {"halves to even", View(2, 2, 3, 3), kPtzMoveXY, 1, 3, kPtzMoveXY, 2, 4},
      {"empty view", View(0, 0, 320, 240), kPtzMoveXY, 5, 5, kPtzMoveXY, 0, 0},
      {"non-direction codes stay", View(320, 240, 320, 240, true, true, false, 90), kPtzZoomIn, 0, 0, kPtzZoomIn, 320,
       0},
  };
  // Every case is checked in full; the case name tags each failure so one bad row does not hide
  // the others.
  for (const TCase& c : cases) {
    const TPtzCommand got = MapPtzCommand(c.code, c.x, c.y, c.view);
    EXPECT_EQ(got.code, c.wantCode) << c.name;
    EXPECT_EQ(got.x, c.wantX) << c.name;
    EXPECT_EQ(got.y, c.wantY) << c.name;
  }
}

TEST(PtzMapping, KeysStopKeysPositionAndUrl) {
  // Preset codes follow each other, so kPtzPreset1 + 8 is the ninth preset.
  EXPECT_EQ(PtzCommandKey(kPtzZoomIn), "ZoomInCommand");
  EXPECT_EQ(PtzCommandKey(kPtzPreset1 + 8), "Preset9Command");
  EXPECT_EQ(PtzCommandKey(kPtzPreset10), "Preset10Command");
  EXPECT_EQ(PtzCommandKey(kPtzRestart), "RestartCommand");
  // Codes outside the known set, above or below, give an empty key rather than failing.
  EXPECT_EQ(PtzCommandKey(32), "");
  EXPECT_EQ(PtzCommandKey(-1), "");
  EXPECT_EQ(PtzStopCommandKey(kPtzMoveUp), "MoveUpStopCommand");
  EXPECT_EQ(PtzStopCommandKey(kPtzZoomOut), "ZoomOutStopCommand");
  // Centring and point-and-move have no stop key; the empty string marks that.
  EXPECT_EQ(PtzStopCommandKey(kPtzMoveCenter), "");
  EXPECT_EQ(PtzStopCommandKey(kPtzMoveXY), "");
  // "{X}" first: a value can never form a "{Y}" of its own.
  EXPECT_EQ(FillPtzPosition("/ptz?x={X}&y={Y}&again={X}&{x}", 640, 480), "/ptz?x=640&y=480&again=640&{x}");
  // An empty password still leaves the colon before "@", and the port is written even when it is
  // 80.
  EXPECT_EQ(PtzCommandUrl("admin", "", "192.168.0.20", 80, "/"), "http://admin:@192.168.0.20:80/");
}

}  // namespace
}  // namespace norvista
