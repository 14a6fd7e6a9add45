// What the main window shows about a camera, as texts: the camera list's
// columns and their state icons, the statistics panel's fields with their
// labels and tooltips, the duration and number forms. The window only puts
// these texts on screen.
//
// Free functions and constant tables, called on the camera's thread (they
// read the camera's state).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/DateTime.h"
#include "common/FormatSettings.h"
#include "recorder/camera/IPCam2.h"

namespace norvista {

// Columns of the camera list.
enum TCamColumn : int {
  kColCamera = 0,
  kColHostPort = 1,
  kColConnection = 2,
  kColFps = 3,
  kColType = 4,
  kColRecording = 5,
  kColMotion = 6,
  kColDisk = 7,
  kCamColumnCount = 8
};

// The captions the columns start with.
const char* InitialColumnCaption(int column);

// One row: the caption (column 0) and the texts of columns 1 to 7.
using TCamRowTexts = std::array<std::string, kCamColumnCount>;

// A loaded camera's row: name, host:port, "Отключено", "0", "-", "Нет", "", "".
TCamRowTexts LoadedRowTexts(const TIPCam2& camera);
// The provisional row of a camera being added.
TCamRowTexts ProvisionalRowTexts();
// The statistics timer's refresh of columns 2 to 7; the type column keeps its
// text for a mode other than JPEG and MJPEG.
void RefreshRowTexts(const TIPCam2& camera, TCamRowTexts& row, const TFormatSettings& fs);

std::string HostPortText(const TIPCam2& camera);
std::string ConnectionText(const TIPCam2& camera);
// "JPEG" for 0, "MJPEG" for 1, "H.264" for 2, "H.265" for 3, empty for
// other values.
std::string ModeText(int mode);
// The camera's stream format (CamModeText): an RTSP camera that has not
// told its codec yet shows "RTSP".
std::string ModeText(const TIPCam2& camera);
std::string RecordingText(const TIPCam2& camera);
std::string MotionText(const TIPCam2& camera);

// Slots of the list's icon set by state.
int CameraIconSlot(const TIPCam2& camera);
int ConnectionIconSlot(const TIPCam2& camera);
int RecordingIconSlot(const TIPCam2& camera);
int MotionIconSlot(const TIPCam2& camera);
// The icon of a cell: columns 0, 2, 5 and 6 have one; -1 for the others.
int CellIconSlot(const TIPCam2& camera, int column);
inline constexpr int kIconSlotCount = 16;

// Counters: plain decimal, no grouping.
std::string CountText(std::int64_t value);
// Frame rates: the shortest general form with the regional separator.
std::string FpsText(double value, const TFormatSettings& fs);
// "d дн. h ч. m м. s с. " between `start` and `now`, whole units.
std::string DurationText(TDateTime start, TDateTime now);

// The captions the statistics timer gives the list and its header.
std::string ListHeaderText(int rowCount);
std::string CameraColumnCaption(int rowCount);
std::string FpsColumnCaption(double fpsSum, const TFormatSettings& fs);
std::string DiskColumnCaption(std::int64_t bytesSum, const TFormatSettings& fs);

// The statistics panel.
enum class TStatGroup { Totals, Current };
enum TStatField : int {
  kStatName,
  kStatTotalWorkTime,
  kStatTotalTraffic,
  kStatTotalFrames,
  kStatTotalDropped,
  kStatTotalDamaged,
  kStatTotalRecorded,
  kStatReconnections,
  kStatTotalDisk,
  kStatCurWorkTime,
  kStatCurMode,
  kStatCurResolution,
  kStatCurFps,
  kStatCurSpeed,
  kStatCurTraffic,
  kStatCurFrames,
  kStatCurDropped,
  kStatCurDamaged,
  kStatCurRecorded,
  kStatFieldCount
};

struct TStatFieldInfo {
  TStatGroup group;
  const char* label;
  const char* tooltip;  // two lines are joined by "\n"
};
const TStatFieldInfo& StatFieldInfo(int field);
const char* StatGroupCaption(TStatGroup group);

using TStatValues = std::array<std::string, kStatFieldCount>;
// Every field filled from the camera; every field empty without one.
TStatValues StatisticsValues(const TIPCam2* camera, TDateTime now, const TFormatSettings& fs);

}  // namespace norvista
