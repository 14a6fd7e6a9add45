// Every key of the camera's settings file (.cam) in one table: its section
// and key, its text form, its unit, what a file without it loads, the values
// the camera keeps, and how it is applied (through the camera's setter) and
// fetched for saving. Loading and saving walk the table in their own orders;
// the dialogs look a setting up by its key for its range and default.
//
// Adding a camera setting: a member of its group (CamSettings.h, whose
// initialiser is a new camera's value), its getter and setter in TIPCam2, and
// one row here (CamSettingsTable.cpp), placed in the write order and named
// in the read order.
//
// The motion detector's and the plan's keys are not here: they read and
// write their sections themselves.
//
// The table is built on first use and never changes; any thread may read it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/FontDesc.h"
#include "common/Rect.h"
#include "common/Status.h"
#include "recorder/camera/CamSettings.h"

namespace norvista {

class TIPCam2;
class TIniFileEx;

// How a value is written and read back.
enum class TCamSettingForm : std::uint8_t {
  Text,       // the string as written
  Int,        // decimal; a missing or unreadable value loads the default
  IntBool,    // written 1 or 0; on only when the stored number is exactly 1
  ByteBool,   // written 1 or 0; on when the stored number's lowest 8 bits are not 0
  Bool,       // written 1 or 0; the settings file's boolean read (not 0 is on)
  Int64,      // decimal text of a 64-bit number; a malformed one fails the load
  CryptFlag,  // always written 1; exactly 1 means the password key after it is encoded
  Password,   // written encoded; read decoded when its flag was 1, else as it stands
  Font,       // a font's text form; a missing key leaves the font as it is
  Rect,       // a rectangle's text form
};

// What the camera's setter does with a value outside `range`.
enum class TCamRangeRule : std::uint8_t {
  None,     // no range
  Clamp,    // the nearest bound is kept
  Default,  // the camera's default is kept (the file default of the row)
  Ignore,   // the value is refused; the setting keeps what it had
  Floor,    // only `range.min` bounds it: a smaller value keeps the minimum
};

// A value as the table carries it: on/off and numbers as std::int64_t,
// texts, fonts and rectangles; none where a missing key changes nothing.
using TCamSettingValue = std::variant<std::monostate, std::int64_t, std::string, TFontDesc, TRect>;

// What a load carries from one key to the next: the last password flag read,
// and the display's place, set once from its four keys.
struct TCamLoadContext {
  bool crypt = false;
  TRect position;
};

struct TCamSettingRow {
  std::string_view section;
  std::string_view key;
  TCamSettingForm form = TCamSettingForm::Text;
  // "ms", "s", "min", "days", "bytes", "degrees"; empty where none.
  std::string_view unit;
  TCamRangeRule rule = TCamRangeRule::None;
  TCamRange range;
  // What a file without the key loads (none for a font: it stays as it is).
  // Where it differs from a new camera's value, the new camera's value is
  // its group's member initialiser (CamSettings.h).
  TCamSettingValue fileDefault;
  // Other values the setter keeps or refuses, in words; empty where none.
  std::string_view note;
  // Applies a value read from the file through the camera's setter; null
  // for a key that is written but never read (CamName).
  void (*apply)(TIPCam2& cam, const TCamSettingRow& row, const TCamSettingValue& value,
                TCamLoadContext& context) = nullptr;
  // The value saved for the camera.
  TCamSettingValue (*fetch)(const TIPCam2& cam, const TCamSettingRow& row) = nullptr;
  // Whether the camera's file holds the key; null: always. A key the camera
  // does not use is taken out of the file, so a camera whose file never had
  // it writes its file as it always did (the RTSP keys of an HTTP camera).
  bool (*written)(const TIPCam2& cam) = nullptr;

  bool HasRange() const { return rule != TCamRangeRule::None; }
  // The file default as a number (0 when it is not one).
  std::int64_t DefaultNumber() const {
    const auto* n = std::get_if<std::int64_t>(&fileDefault);
    return n != nullptr ? *n : 0;
  }
};

// Every row, in the order the file is written.
std::span<const TCamSettingRow> CamSettingsTable();
// The rows in the order a load reads and applies them (CamName is not read).
const std::vector<const TCamSettingRow*>& CamSettingsReadOrder();

// The row of a key (compared without regard to letter case, as the file
// compares keys), or null. Keys are unique across the camera's sections.
const TCamSettingRow* FindCamSetting(std::string_view key);

// Reads every row in the read order and applies it to `cam`. A malformed
// 64-bit value stops the reading at its key and answers a conversion error
// naming the section and key.
TStatus LoadCamSettings(TIPCam2& cam, TIniFileEx& ini);
// Writes every row in the file's order (and deletes the rows the camera
// does not write), then flushes; the first failed write ends the writing
// and is answered.
TStatus SaveCamSettings(const TIPCam2& cam, TIniFileEx& ini);

}  // namespace norvista
