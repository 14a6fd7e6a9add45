// The camera log: nothing when it is off, one file per camera and day in its
// camera's folder, lines in Windows-1251 in the order written.
#include "recorder/recording/CameraLog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/Codepage.h"
#include "tests/support/TempHome.h"

namespace norvista {
namespace {

using testing::ReadWholeFile;
using testing::TTempHome;

// Milliseconds are always zero here, so each expected line carries whole seconds only.
TDateTime At(int year, int month, int day, int hour, int minute, int second) {
  return EncodeDateTime({year, month, day}, {hour, minute, second, 0});
}

TEST(CameraLog, OffWritesNoFolderAndNoFile) {
  TTempHome home;
  TManualClock clock;
  TCameraLog log(home.Path(), clock);
  log.SetCamName("Yard");
  log.WriteLog("Соединение...");
  // SetLogging is never called, and the expected result is that not even the top Log folder
  // appears.
  EXPECT_FALSE(std::filesystem::exists(home / "Log"));
}

TEST(CameraLog, YardOnTheThirdOfMarchWritesIntoItsDayFile) {
  TTempHome home;
  TManualClock clock(At(2025, 3, 3, 9, 7, 5));
  TCameraLog log(home.Path(), clock);
  log.SetCamName("Yard");
  log.SetLogging(true);
  log.WriteLog("Запись запущена");

  const std::string file = home / "Log/Yard/2025-03-03.log";
  EXPECT_EQ(log.FileName(clock.Now()), file);
  // The hour has no leading zero while minutes and seconds do, as 9:07:05 shows, and each line
  // ends in CR LF.
  EXPECT_EQ(ReadWholeFile(file), Utf8ToCp1251("9:07:05 - Запись запущена\r\n"));
}

TEST(CameraLog, EachCameraHasItsFolderAndEachDayItsFileWithLinesInOrder) {
  TTempHome home;
  // Starting at 23:59:58 lets two one-second steps cross midnight, so the last write lands in the
  // next day's file.
  TManualClock clock(At(2025, 3, 3, 23, 59, 58));
  TCameraLog yard(home.Path(), clock);
  TCameraLog gate(home.Path(), clock);
  yard.SetCamName("Yard");
  gate.SetCamName("Gate");
  yard.SetLogging(true);
  gate.SetLogging(true);

  yard.WriteLog("Соединение...");
  gate.WriteLog("Соединение...");
  clock.AdvanceSeconds(1);
  yard.WriteLog("Соединение установлено");
  gate.WriteLog("Таймаут соедиения");
  clock.AdvanceSeconds(1);  // a new day: a new file
  yard.WriteLog("Соединение разорвано");

  EXPECT_EQ(ReadWholeFile(home / "Log/Yard/2025-03-03.log"),
            Utf8ToCp1251("23:59:58 - Соединение...\r\n23:59:59 - Соединение установлено\r\n"));
  EXPECT_EQ(ReadWholeFile(home / "Log/Gate/2025-03-03.log"),
            Utf8ToCp1251("23:59:58 - Соединение...\r\n23:59:59 - Таймаут соедиения\r\n"));
  EXPECT_EQ(ReadWholeFile(home / "Log/Yard/2025-03-04.log"), Utf8ToCp1251("0:00:00 - Соединение разорвано\r\n"));
  // Gate wrote nothing after midnight, so it has no file for the 4th: a day file appears only when
  // a line is written to it.
  EXPECT_FALSE(std::filesystem::exists(home / "Log/Gate/2025-03-04.log"));
}

TEST(CameraLog, ALineThatCannotBeWrittenIsLostQuietly) {
  TTempHome home;
  TManualClock clock;
  // A plain file named Log stands where the folder tree must go, so the write cannot succeed.
  home.WriteFile("Log", "a file where the folder should be");
  TCameraLog log(home.Path(), clock);
  log.SetCamName("Yard");
  log.SetLogging(true);
  log.WriteLog("Запись остановлена");
  // WriteLog returns without throwing and the blocking file keeps its content unchanged.
  EXPECT_EQ(home.ReadFile("Log"), "a file where the folder should be");
}

}  // namespace
}  // namespace norvista
