// The settings-file rules shared by both settings classes, and the plain
// class used for the program's own settings.
#include "common/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Codepage.h"
#include "tests/support/TempHome.h"

namespace norvista {
namespace {

using testing::TTempHome;

// Lines before the first section and lines with no "=" or no name are skipped; names match without
// regard to case; spaces around names and values are trimmed; a matching pair of double or single
// quotes is stripped while an unclosed one stays; LF alone also ends a line.
TEST(IniDocument, ProfileRulesForReading) {
  const auto doc = TIniDocument::Parse(
      "garbage before any section\r\n"
      "lost=1\r\n"
      "[General]\r\n"
      "  Autostart =  1  \r\n"
      "; a comment=with equals\r\n"
      "Caption=\"  spaced  \"\r\n"
      "Single=' quoted '\r\n"
      "Half=\"open\n"  // LF only, and a quote that is not closed
      "no equals sign here\r\n"
      "=no name\r\n"
      "autostart=2\r\n"
      "[ general ]\r\n"
      "Second=ignored, the first section of a name is used\r\n"
      "[Video\r\n"
      "Font=x\r\n");
  EXPECT_EQ(doc.Value("general", "AUTOSTART"), "1");
  EXPECT_EQ(doc.Value("General", "Caption"), "  spaced  ");
  EXPECT_EQ(doc.Value("General", "Single"), " quoted ");
  EXPECT_EQ(doc.Value("General", "Half"), "\"open");
  EXPECT_EQ(doc.Value("General", "lost"), std::nullopt);
  // Only the first of a repeated key or section counts, so autostart=2 and the second General are
  // ignored.
  EXPECT_EQ(doc.Value("General", "Second"), std::nullopt);
  EXPECT_EQ(doc.Value("Video", "Font"), "x");  // a header without "]" still opens its section
  // Key names keep the spelling of their first line.
  EXPECT_EQ(doc.KeyNames("General"), (std::vector<std::string>{"Autostart", "Caption", "Single", "Half"}));
  EXPECT_EQ(doc.SectionNames(), (std::vector<std::string>{"General", "Video"}));
}

TEST(IniDocument, WritesInPlaceAppendsToSectionAndAddsSectionsAtTheEnd) {
  auto doc = TIniDocument::Parse("[A]\r\nx=1\r\n; note\r\n\r\n[B]\r\ny=2\r\n");
  doc.SetValue("a", "X", "10");  // replaced in place, with the name as written now
  doc.SetValue("A", "z", "3");   // after the last line of A that is not blank
  doc.SetValue("C", "w", "4");   // new section at the end
  EXPECT_TRUE(doc.DeleteKey("B", "Y"));
  EXPECT_FALSE(doc.DeleteKey("B", "missing"));
  // X keeps its place, z goes after the comment but before the blank line, the deleted y leaves
  // B's header and blank line, and C is added after a blank line.
  EXPECT_EQ(doc.Serialize(), "[A]\r\nX=10\r\n; note\r\nz=3\r\n\r\n[B]\r\n\r\n[C]\r\nw=4\r\n");
  // Erasing takes the section's header and the blank line that followed it.
  EXPECT_TRUE(doc.EraseSection("b"));
  EXPECT_EQ(doc.Serialize(), "[A]\r\nX=10\r\n; note\r\nz=3\r\n\r\n[C]\r\nw=4\r\n");
}

TEST(IniFile, StoresWindows1251WithCrLfAndReadsItBack) {
  TTempHome home;
  TIniFile ini(home / "norvista.ini");
  ASSERT_TRUE(ini.WriteString("Камеры", "Имя", "Въезд"));
  ASSERT_TRUE(ini.WriteInteger("Main", "Count", -5));
  ASSERT_TRUE(ini.WriteFloat("Main", "Ratio", 1.25));
  ASSERT_TRUE(ini.WriteBool("Main", "UseProxy", true));
  // The plain class writes a decimal comma, unlike TIniFileEx's point, and separates sections with
  // a blank line.
  EXPECT_EQ(home.ReadFile("norvista.ini"),
            Utf8ToCp1251("[Камеры]\r\nИмя=Въезд\r\n\r\n[Main]\r\nCount=-5\r\nRatio=1,25\r\nUseProxy=1\r\n"));
  EXPECT_EQ(ini.ReadString("КАМЕРЫ", "имя", ""), "Въезд");
  EXPECT_EQ(ini.ReadInteger("main", "count", 0), -5);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Main", "Ratio", 0), 1.25);
  EXPECT_TRUE(ini.ReadBool("Main", "UseProxy", false));
  // Each entry is name=value, in file order.
  EXPECT_EQ(ini.ReadSectionValues("Main"), (std::vector<std::string>{"Count=-5", "Ratio=1,25", "UseProxy=1"}));
}

TEST(IniFile, AValueCannotAddLinesToTheFile) {
  TTempHome home;
  TIniFile ini(home / "a.ini");
  ASSERT_TRUE(ini.WriteString("General", "Caption", "x\r\n[Evil]\r\nInjected=1"));
  EXPECT_FALSE(ini.SectionExists("Evil"));
  // CR and LF each become a space, so CR LF leaves two spaces and no new line, section or key.
  EXPECT_EQ(ini.ReadString("General", "Caption", ""), "x  [Evil]  Injected=1");
}

TEST(IniFile, BadFilesReadWhatCanBeReadAndDefaultTheRest) {
  TTempHome home;
  std::string garbage = "\x01\x02\xff\xfe[[[\r\n==\r\n[Main]\r\n";
  garbage += "Long=" + std::string(100000, 'x') + "\r\n";
  garbage += "Number=12abc\r\nGood=7\r\n";
  garbage += "Utf8=\xD0\x9A\r\n";  // a file saved as UTF-8 reads as two Windows-1251 letters
  home.WriteFile("bad.ini", garbage);
  TIniFile ini(home / "bad.ini");
  // The plain class has no read limit: all 100000 characters come back.
  EXPECT_EQ(ini.ReadString("Main", "Long", "").size(), 100000u);
  // "12abc" is not a whole number, so the default is returned.
  EXPECT_EQ(ini.ReadInteger("Main", "Number", 3), 3);
  EXPECT_EQ(ini.ReadInteger("Main", "Good", 0), 7);
  EXPECT_EQ(ini.ReadString("Main", "Utf8", ""), "Рљ");
  EXPECT_EQ(ini.ReadString("Missing", "Key", "def"), "def");
  // An integer text reads as a float too.
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Main", "Good", 0), 7.0);
  // A missing file reads as empty; a folder that is not there cannot be written.
  TIniFile none(home / "no/such/folder/x.ini");
  EXPECT_EQ(none.ReadInteger("A", "B", 9), 9);
  // Writing fails and LastError holds a nonzero code.
  EXPECT_FALSE(none.WriteInteger("A", "B", 1));
  EXPECT_NE(none.LastError(), 0);
}

TEST(IniFile, RewritingKeepsTheFilesModeAndWritesThroughALink) {
  TTempHome home;
  home.WriteFile("real.cam", "[A]\r\nx=1\r\n");
  ASSERT_EQ(chmod((home / "real.cam").c_str(), 0600), 0);
  ASSERT_EQ(symlink((home / "real.cam").c_str(), (home / "link.cam").c_str()), 0);
  TIniFile ini(home / "link.cam");
  // The rewrite goes through the link to its target, keeping the link and the target's 0600 mode.
  ASSERT_TRUE(ini.WriteInteger("A", "x", 2));
  struct stat st {};
  ASSERT_EQ(lstat((home / "link.cam").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat((home / "real.cam").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(home.ReadFile("real.cam"), "[A]\r\nx=2\r\n");
}

}  // namespace
}  // namespace norvista
