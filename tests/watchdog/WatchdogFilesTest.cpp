// watchdog.ini and the daily log on disk: defaults, the round trip of every
// key, the flag rules, Windows-1251 bytes, and the log's file per day named
// by the regional short date.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/Codepage.h"
#include "common/DateTime.h"
#include "tests/support/Golden.h"
#include "tests/support/TempHome.h"
#include "watchdog/core/WatchdogLog.h"
#include "watchdog/core/WatchdogSettings.h"

namespace norvista {
namespace {

using testing::ReadWholeFile;
using testing::TTempHome;

// Reading a missing file gives default values, and the last check compares the whole struct with a
// default-constructed one, so each default listed above must match the constructor's.
TEST(WatchdogSettingsFile, FirstStartWithoutAFileGivesTheDefaults) {
  TTempHome home;
  const TWatchdogSettings s = ReadWatchdogSettings(WatchdogSettingsFile(home.Path()));
  EXPECT_EQ(WatchdogSettingsFile(home.Path()), home / "watchdog.ini");
  EXPECT_TRUE(s.log);
  EXPECT_EQ(s.path, "");
  EXPECT_EQ(s.windowName, "");
  EXPECT_EQ(s.procName, "");
  EXPECT_EQ(s.checkInterval, 10000);
  EXPECT_FALSE(s.restartProgramIfNotResponding);
  EXPECT_EQ(s.programNotRespondingCount, 20);
  EXPECT_FALSE(s.restartCompIfNotResponding);
  EXPECT_EQ(s.computerNotRespondingCount, 20);
  EXPECT_FALSE(s.restartProgramIfMaxCpuUsage);
  EXPECT_FALSE(s.restartCompIfMaxCpuUsage);
  EXPECT_EQ(s.maxCpuUsage, 98);
  EXPECT_EQ(s.maxCpuUsageCount, 20);
  EXPECT_FALSE(s.periodicalRestartProgram);
  EXPECT_FALSE(s.periodicalRestartComp);
  EXPECT_EQ(s.periodicalRestartType, 1);
  EXPECT_EQ(s.everyHour, 24);
  EXPECT_EQ(s.everyDay, 1);
  EXPECT_EQ(s.everyDayOfWeek, 1);
  EXPECT_EQ(s.everyDayOfMonth, 1);
  EXPECT_EQ(s.rebootCommand, "systemctl reboot");
  EXPECT_EQ(s, TWatchdogSettings());
}

// The file is first seeded in Windows-1251 with a comment line and a key the watchdog does not
// know, under a lowercase [setup] header, so the write has to merge into that text rather than
// start a new file.
TEST(WatchdogSettingsFile, EveryKeyIsWrittenInWindows1251AndReadBack) {
  TTempHome home;
  const std::string file = home / "watchdog.ini";
  // A line the watchdog does not know survives the rewrite.
  home.WriteFile("watchdog.ini", Utf8ToCp1251("; настроено вручную\r\n[setup]\r\nComment=keep me\r\n"));

  TWatchdogSettings s;
  s.log = false;
  s.path = "/opt/Видеонаблюдение/norvista";
  s.windowName = "Velmora Norvista";
  s.procName = "norvista";
  s.checkInterval = 15000;
  s.restartProgramIfNotResponding = true;
  s.programNotRespondingCount = 5;
  s.restartCompIfNotResponding = true;
  s.computerNotRespondingCount = 7;
  s.restartProgramIfMaxCpuUsage = false;
  s.restartCompIfMaxCpuUsage = true;
  s.maxCpuUsage = 90;
  s.maxCpuUsageCount = 3;
  s.periodicalRestartProgram = true;
  s.periodicalRestartComp = false;
  // The type is stored as its number: for this value the file line checked below is
  // PeriodicalRestartType=4.
  s.periodicalRestartType = prtEveryDayOfMonth;
  s.everyHour = 12;
  s.everyDay = 3;
  s.everyDayOfWeek = 6;
  s.everyDayOfMonth = 28;
  s.rebootCommand = "/usr/local/bin/safe-reboot --now";
  ASSERT_TRUE(WriteWatchdogSettings(file, s));
  EXPECT_EQ(ReadWatchdogSettings(file), s);

  // The raw bytes are checked as well as the round trip, because a reader and a writer that agreed
  // on a wrong key spelling or encoding would still round-trip; the Cyrillic path is searched in
  // its Windows-1251 form and every line ends in CRLF.
  const std::string bytes = ReadWholeFile(file);
  EXPECT_NE(bytes.find(Utf8ToCp1251("; настроено вручную\r\n")), std::string::npos);
  EXPECT_NE(bytes.find("Comment=keep me\r\n"), std::string::npos);
  EXPECT_NE(bytes.find(Utf8ToCp1251("path=/opt/Видеонаблюдение/norvista\r\n")), std::string::npos);
  for (const char* line : {"Log=0\r\n",
                           "WindowName=Velmora Norvista\r\n",
                           "ProcName=norvista\r\n",
                           "CheckInterval=15000\r\n",
                           "RestartProgramIfNotResponding=1\r\n",
                           "ProgramNotRespondingCount=5\r\n",
                           "RestartCompIfNotResponding=1\r\n",
                           "ComputerNotRespondingCount=7\r\n",
                           "RestartProgramIfMaxCpuUsage=0\r\n",
                           "RestartCompIfMaxCpuUsage=1\r\n",
                           "MaxCpuUsage=90\r\n",
                           "MaxCpuUsageCount=3\r\n",
                           "PeriodicalRestartProgram=1\r\n",
                           "PeriodicalRestartComp=0\r\n",
                           "PeriodicalRestartType=4\r\n",
                           "EveryHour=12\r\n",
                           "EveryDay=3\r\n",
                           "EveryDayOfWeek=6\r\n",
                           "EveryDayOfMonth=28\r\n",
                           "RebootCommand=/usr/local/bin/safe-reboot --now\r\n"})
    EXPECT_NE(bytes.find(line), std::string::npos) << line;
  // Equal first and last positions mean the text [setup] occurs at most once, so the rewrite did
  // not add a second section spelled the same way.
  EXPECT_EQ(bytes.find("[setup]"), bytes.rfind("[setup]"));
}

// The file as written, byte for byte: the defaults into no file, and every
// setting changed (Russian text in every text) into a file that already has
// keys of its own in another order.
TEST(WatchdogSettingsFile, WrittenFileIsTheGoldenOne) {
  // Every field differs from its default and each text field holds Cyrillic, so the golden file
  // shows how each key and each encoded text is written.
  TWatchdogSettings changed;
  changed.log = false;
  changed.path = "/opt/Видеонаблюдение/norvista";
  changed.windowName = "Velmora Norvista — камеры";
  changed.procName = "норвиста";
  changed.checkInterval = 15500;
  changed.restartProgramIfNotResponding = true;
  changed.programNotRespondingCount = 5;
  changed.restartCompIfNotResponding = true;
  changed.computerNotRespondingCount = 7;
  changed.restartProgramIfMaxCpuUsage = true;
  changed.restartCompIfMaxCpuUsage = true;
  changed.maxCpuUsage = 90;
  changed.maxCpuUsageCount = 3;
  changed.periodicalRestartProgram = true;
  changed.periodicalRestartComp = true;
  changed.periodicalRestartType = prtEveryDayOfMonth;
  changed.everyHour = 12;
  changed.everyDay = 3;
  changed.everyDayOfWeek = 6;
  changed.everyDayOfMonth = 28;
  changed.rebootCommand = "/usr/local/bin/перезагрузка --now";

  struct TCase {
    const char* golden;
    std::string before;  // UTF-8; empty: no file
    TWatchdogSettings settings;
  };
  // The second case starts from a file with its own EveryDay=2, a lowercase log key, an unknown
  // Comment and an [other] section, in a different order, so its golden file fixes how existing
  // lines are updated, kept and ordered.
  const TCase cases[] = {
      {"watchdog-defaults.ini", "", TWatchdogSettings()},
      {"watchdog-changed.ini",
       "; настроено вручную\r\n[setup]\r\nEveryDay=2\r\nComment=оставить\r\nlog=1\r\n[other]\r\nA=1\r\n", changed},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.golden);
    TTempHome home;
    // An empty before means no file at all, not an empty one; text that is present is converted to
    // Windows-1251 first, since that is how the file is stored.
    if (!c.before.empty()) home.WriteFile("watchdog.ini", Utf8ToCp1251(c.before));
    ASSERT_TRUE(WriteWatchdogSettings(home / "watchdog.ini", c.settings));
    EXPECT_TRUE(testing::MatchesGolden(home.ReadFile("watchdog.ini"), c.golden));
    // Reading back must give exactly the written settings, so the EveryDay=2 already in the file
    // is replaced by 3 rather than kept.
    EXPECT_EQ(ReadWatchdogSettings(home / "watchdog.ini"), c.settings);
  }
}

// Flags are on only for the exact text 1, so 2, -1 and yes all read as off; the log is off only
// for 0, and even yes, which is no number at all, turns it on.
TEST(WatchdogSettingsFile, FlagsAreOnOnlyForOneAndTheLogForAnyNumberButZero) {
  struct TCase {
    const char* stored;
    bool flag;
    bool log;
  };
  const std::vector<TCase> cases = {
      {"1", true, true}, {"2", false, true}, {"-1", false, true}, {"0", false, false}, {"yes", false, true}};
  for (const TCase& c : cases) {
    TTempHome home;
    // The header is written here as [Setup] and the keys in varying case, and the expected values
    // show they are still read.
    home.WriteFile("watchdog.ini", std::string("[Setup]\r\nlog=") + c.stored + "\r\nRestartProgramIfNotResponding=" +
                                       c.stored + "\r\nPeriodicalRestartComp=" + c.stored + "\r\n");
    const TWatchdogSettings s = ReadWatchdogSettings(home / "watchdog.ini");
    EXPECT_EQ(s.restartProgramIfNotResponding, c.flag) << c.stored;
    EXPECT_EQ(s.periodicalRestartComp, c.flag) << c.stored;
    EXPECT_EQ(s.log, c.log) << c.stored;
  }
}

// Read values are not clamped: MaxCpuUsage=250 and EveryDayOfWeek=9 survive. A text that is no
// number falls back to the key's default (many gives 20, not 0), while 0x10 is read as hexadecimal
// and gives 16.
TEST(WatchdogSettingsFile, ValuesAreNotLimitedAndBadNumbersGiveTheDefault) {
  TTempHome home;
  home.WriteFile("watchdog.ini",
                 "[setup]\r\nCheckInterval=15500\r\nMaxCpuUsage=250\r\nEveryDayOfWeek=9\r\n"
                 "ProgramNotRespondingCount=many\r\nEveryHour=0x10\r\n");
  const TWatchdogSettings s = ReadWatchdogSettings(home / "watchdog.ini");
  EXPECT_EQ(s.checkInterval, 15500);
  EXPECT_EQ(s.maxCpuUsage, 250);
  EXPECT_EQ(s.everyDayOfWeek, 9);
  EXPECT_EQ(s.programNotRespondingCount, 20);
  EXPECT_EQ(s.everyHour, 16);
}

// A directory at the file's path makes reading and writing both fail: the read gives the defaults,
// the write returns false with a nonzero code through its out-parameter, and the directory is left
// in place.
TEST(WatchdogSettingsFile, AFileThatCannotBeReadGivesDefaultsAndIsNeverReplaced) {
  TTempHome home;
  // A folder where the file should be: neither readable nor writable as one.
  std::filesystem::create_directory(home / "watchdog.ini");
  EXPECT_EQ(ReadWatchdogSettings(home / "watchdog.ini"), TWatchdogSettings());
  int error = 0;
  EXPECT_FALSE(WriteWatchdogSettings(home / "watchdog.ini", TWatchdogSettings(), &error));
  EXPECT_NE(error, 0);
  EXPECT_TRUE(std::filesystem::is_directory(home / "watchdog.ini"));
}

// Builds a moment from calendar parts with zero milliseconds.
TDateTime At(int year, int month, int day, int hour, int minute, int second) {
  return EncodeDateTime({year, month, day}, {hour, minute, second, 0});
}

TEST(WatchdogLogFile, OneFilePerDayNamedByTheShortDateWithLinesInWindows1251) {
  TTempHome home;
  // The clock starts two seconds before midnight, so the second one-second step crosses into 16
  // March and the third line must go to a new file.
  TManualClock clock(At(2025, 3, 15, 23, 59, 58));
  TWatchdogLog log(home.Path(), clock);
  EXPECT_TRUE(log.Logging());
  log.WriteLog("Watchdog started");
  clock.AdvanceSeconds(1);
  log.WriteLog("Process норвиста not found!");
  clock.AdvanceSeconds(1);  // a new day: a new file
  log.WriteLog("Program restarting...");

  // Only the date part picks the file: noon on the 15th maps to the same file as 23:59:58, named
  // 15.03.2025.log inside the WatchdogLog folder under the home path.
  EXPECT_EQ(log.FileName(At(2025, 3, 15, 12, 0, 0)), home / "WatchdogLog/15.03.2025.log");
  EXPECT_EQ(ReadWholeFile(home / "WatchdogLog/15.03.2025.log"),
            Utf8ToCp1251("23:59:58 - Watchdog started\r\n23:59:59 - Process норвиста not found!\r\n"));
  // The hour has no leading zero (0:00:00) while minutes and seconds have two digits, and the
  // ASCII-only line is stored unchanged.
  EXPECT_EQ(ReadWholeFile(home / "WatchdogLog/16.03.2025.log"), "0:00:00 - Program restarting...\r\n");
}

TEST(WatchdogLogFile, NothingIsWrittenWhileLoggingIsOff) {
  TTempHome home;
  TManualClock clock;
  TWatchdogLog log(home.Path(), clock);
  log.SetLogging(false);
  log.WriteLog("Watchdog started");
  // With logging off, not even the WatchdogLog folder appears.
  EXPECT_FALSE(std::filesystem::exists(home / "WatchdogLog"));
}

TEST(WatchdogLogFile, ALineThatCannotBeWrittenIsLostQuietly) {
  TTempHome home;
  TManualClock clock(At(2025, 3, 15, 8, 0, 0));
  {
    // A short date written with slashes names no file; no folders appear.
    TFormatSettings fs = TFormatSettings::Regional();
    // Slashes in the short date would act as path separators, so FileName gives an empty name and
    // the line is dropped; the folder may exist but must stay empty.
    fs.shortDateFormat = "dd/mm/yyyy";
    TWatchdogLog log(home.Path(), clock, fs);
    EXPECT_EQ(log.FileName(clock.Now()), "");
    log.WriteLog("Settings changed");
    EXPECT_TRUE(!std::filesystem::exists(home / "WatchdogLog") || std::filesystem::is_empty(home / "WatchdogLog"));
  }
  {
    // A file where the folder should be.
    home.WriteFile("WatchdogLog", "not a folder");
    TWatchdogLog log(home.Path(), clock);
    log.WriteLog("Settings changed");
    // The blocking file keeps its content: WriteLog neither replaces nor appends to it.
    EXPECT_EQ(home.ReadFile("WatchdogLog"), "not a folder");
  }
}

}  // namespace
}  // namespace norvista
