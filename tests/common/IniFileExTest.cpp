// The camera settings file: long values, line breaks, quoting, typed values
// in their fixed forms, fonts, rectangles, error texts and the write retry.
#include "common/IniFileEx.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/Codepage.h"
#include "common/IniFile.h"
#include "tests/support/TempHome.h"

namespace norvista {
namespace {

using testing::TTempHome;

// Fixture giving each test a temporary home, a manual clock and a settings file path in that home;
// the file itself does not exist until a test writes it.
class IniFileExTest : public ::testing::Test {
 protected:
  // Options for every TIniFileEx here: lock files go to a folder inside the temporary home, and
  // the retry pauses are counted on the manual clock, which the retry tests then read.
  TIniFileExOptions Options() {
    TIniFileExOptions o;
    o.lockFolder = home / "locks";
    o.clock = &clock;
    return o;
  }
  // What the file holds, read without the long-value rules.
  std::optional<std::string> Raw(const std::string& section, const std::string& key) {
    // Loading into a plain TIniDocument shows the keys as stored, including the K__$Count,
    // K__$Hash and K__$LineN continuation keys that TIniFileEx joins back; a missing key gives
    // nullopt.
    TIniDocument doc;
    TIniDocument::Load(path, doc);
    return doc.Value(section, key);
  }

  TTempHome home;
  TManualClock clock;
  std::string path = home / "cam.cam";
};

// Fixed expected values pin the hash that is stored beside chunked values, so any change to how it
// is computed fails here; the empty string hashes to 0.
TEST_F(IniFileExTest, ChunkHashVectors) {
  EXPECT_EQ(TIniFileEx::ChunkHash(""), 0);
  EXPECT_EQ(TIniFileEx::ChunkHash("abc"), 397824173);
  EXPECT_EQ(TIniFileEx::ChunkHash("a"), -794527);
}

TEST_F(IniFileExTest, LongValuesSplitIntoChunksAtTheLimit) {
  TIniFileEx ini(path, Options());
  // 65532 characters is the most a single key holds: a value of exactly that length takes one
  // entry and no count key is added.
  const std::string exact(65532, 'v');
  ASSERT_TRUE(ini.WriteString("S", "K", exact));
  EXPECT_EQ(Raw("S", "K")->size(), 65532u);
  EXPECT_FALSE(Raw("S", "K__$Count"));

  // One character more: the main key keeps the first 65532, Line2 holds "w", Count is 2 and Hash
  // is ChunkHash of the first chunk's text; reading joins the chunks back into the full value.
  const std::string longer = std::string(65532, 'v') + "w";
  ASSERT_TRUE(ini.WriteString("S", "K", longer));
  EXPECT_EQ(Raw("S", "K")->size(), 65532u);
  EXPECT_EQ(Raw("S", "K__$Count"), "2");
  EXPECT_EQ(Raw("S", "K__$Hash"), std::to_string(TIniFileEx::ChunkHash(exact)));
  EXPECT_EQ(Raw("S", "K__$Line2"), "w");
  EXPECT_EQ(ini.ReadString("S", "K", ""), longer);

  // A marker never straddles two chunks: a line break that would cross the
  // limit starts the next chunk.
  const std::string withBreak = std::string(65530, 'v') + "\n" + "tail";
  // The break is stored as the six-character marker; 65530 plus 6 would pass 65532, so the first
  // chunk ends after the 65530 v's, Line2 begins with the marker, and on reading the marker
  // becomes CR LF.
  ASSERT_TRUE(ini.WriteString("S", "B", withBreak));
  EXPECT_EQ(Raw("S", "B")->size(), 65530u);
  EXPECT_EQ(Raw("S", "B__$Line2"), "<@\\n@>tail");
  EXPECT_EQ(ini.ReadString("S", "B", ""), std::string(65530, 'v') + "\r\ntail");
}

TEST_F(IniFileExTest, RewritingWithAShortValueRemovesContinuations) {
  TIniFileEx ini(path, Options());
  // 2 × 65532 + 10 characters make three chunks of 65532, 65532 and 10, so Count is 3.
  ASSERT_TRUE(ini.WriteString("S", "K", std::string(65532 * 2 + 10, 'x')));
  EXPECT_EQ(Raw("S", "K__$Count"), "3");
  // A short value leaves only K in the section: the Count, Hash and Line keys of the earlier long
  // value go with it.
  ASSERT_TRUE(ini.WriteString("S", "K", "short"));
  EXPECT_EQ(ini.ReadSection("S"), std::vector<std::string>{"K"});
  EXPECT_EQ(ini.ReadString("S", "K", ""), "short");

  ASSERT_TRUE(ini.WriteString("S", "K", std::string(65532 * 2 + 10, 'x')));
  // Key names match without regard to case, so deleting "k" removes K and all its continuation
  // keys.
  ASSERT_TRUE(ini.DeleteKey("S", "k"));
  EXPECT_TRUE(ini.ReadSection("S").empty());
}

TEST_F(IniFileExTest, AnotherWritersChangeOfTheMainKeyDropsStaleContinuations) {
  TIniFileEx ini(path, Options());
  // 65533 characters make two chunks; the plain TIniFile then rewrites K without the long-value
  // rules, and the read returns only the hand-edited text.
  ASSERT_TRUE(ini.WriteString("S", "K", std::string(65533, 'x')));
  TIniFile plain(path);
  ASSERT_TRUE(plain.WriteString("S", "K", "edited by hand"));
  EXPECT_EQ(ini.ReadString("S", "K", ""), "edited by hand");
}

TEST_F(IniFileExTest, AHugeDamagedCountIsHarmless) {
  // -794527 is ChunkHash("a") from the vectors above, so the continuations count as K's; Line2 and
  // Line7 are joined in order with the missing lines between skipped, giving "abc" despite the
  // count of two billion.
  home.WriteFile("cam.cam", "[S]\r\nK=a\r\nK__$Count=2000000000\r\nK__$Hash=-794527\r\nK__$Line2=b\r\nK__$Line7=c\r\n");
  TIniFileEx ini(path, Options());
  EXPECT_EQ(ini.ReadString("S", "K", ""), "abc");
  // Deleting clears K together with its Hash, Count and both Line keys, leaving the section empty.
  ASSERT_TRUE(ini.DeleteKey("S", "K"));
  EXPECT_TRUE(ini.ReadSection("S").empty());
}

TEST_F(IniFileExTest, BadFilesReadWhatCanBeRead) {
  // The file opens with a control byte and text before any section, and holds a 100000-character
  // value, a quoted value with quotes inside, and a header missing its closing bracket.
  home.WriteFile("cam.cam", "\x01garbage\r\n[Connection]\r\nHuge=" + std::string(100000, 'h') +
                                "\r\nPort=8080\r\nQuoted=\"a \"b\" c\"\r\n[Video\r\nCaption=x\r\n");
  TIniFileEx ini(path, Options());
  // Reading stops at kReadLimit characters, so the long value comes back cut to that length.
  EXPECT_EQ(ini.ReadString("Connection", "Huge", ""), std::string(TIniFileEx::kReadLimit, 'h'));
  EXPECT_EQ(ini.ReadInteger("Connection", "Port", 80), 8080);
  // Only the outer pair of quotes is stripped; the inner ones stay.
  EXPECT_EQ(ini.ReadString("Connection", "Quoted", ""), "a \"b\" c");
  EXPECT_EQ(ini.ReadString("Video", "Caption", ""), "x");
  EXPECT_EQ(ini.ReadInteger("Missing", "Port", 80), 80);
}

TEST_F(IniFileExTest, LineBreaksAndQuotesReadBackAsWritten) {
  TIniFileEx ini(path, Options());
  // Each case gives the value written, the exact text that must follow "K=" in the file, and what
  // reads back.
  struct Case {
    std::string written, stored, read;
  } cases[] = {
      {"a\r\nb", "a<@\\n@>b", "a\r\nb"},
      {"a\nb", "a<@\\n@>b", "a\r\nb"},
      {"a\rb", "ab", "ab"},
      {" lead", "\" lead\"", " lead"},
      {"trail ", "\"trail \"", "trail "},
      {"\"q\"", "\"\"q\"\"", "\"q\""},
      {"\"", "\"\"\"", "\""},
      {"'single'", "\"'single'\"", "'single'"},
      {"Камера 1", "Камера 1", "Камера 1"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    // A lone CR is dropped, CR LF and LF both become the marker and read back as CR LF, and values
    // with leading or trailing spaces or beginning with a double or single quote are wrapped in
    // double quotes so reading returns them unchanged; an empty value reads as empty, not as the
    // default.
    ASSERT_TRUE(ini.WriteString("S", "K", c.written)) << c.written;
    const std::string file = home.ReadFile("cam.cam");
    // The file is in Windows-1251, so the expected text is converted before the search; the
    // trailing CR LF proves the whole stored value matched.
    EXPECT_NE(file.find("K=" + Utf8ToCp1251(c.stored) + "\r\n"), std::string::npos) << c.written;
    EXPECT_EQ(ini.ReadString("S", "K", "default"), c.read) << c.written;
  }
}

TEST_F(IniFileExTest, TypedValuesUseFixedForms) {
  TIniFileEx ini(path, Options());
  TDateTime date = 0, time = 0;
  ASSERT_TRUE(TryEncodeDate(2024, 3, 5, date));
  ASSERT_TRUE(TryEncodeTime(9, 5, 7, 45, time));
  ASSERT_TRUE(ini.WriteDate("T", "D", date));
  ASSERT_TRUE(ini.WriteTime("T", "T", time));
  ASSERT_TRUE(ini.WriteDateTime("T", "DT", date + time));
  ASSERT_TRUE(ini.WriteDateTime("T", "Midnight", date));
  ASSERT_TRUE(ini.WriteFloat("T", "F", 0.1));
  ASSERT_TRUE(ini.WriteBool("T", "B", true));
  // Dates are day.month.year, times carry milliseconds, a date-time at midnight is written as the
  // date alone, floats use a decimal point and true is 1.
  EXPECT_EQ(Raw("T", "D"), "05.03.2024");
  EXPECT_EQ(Raw("T", "T"), "09:05:07.045");
  EXPECT_EQ(Raw("T", "DT"), "05.03.2024 09:05:07.045");
  EXPECT_EQ(Raw("T", "Midnight"), "05.03.2024");
  EXPECT_EQ(Raw("T", "F"), "0.1");
  EXPECT_EQ(Raw("T", "B"), "1");
  EXPECT_DOUBLE_EQ(ini.ReadDate("T", "D", 0), date);
  EXPECT_NEAR(ini.ReadTime("T", "T", 0), time, 1e-9);
  EXPECT_NEAR(ini.ReadDateTime("T", "DT", 0), date + time, 1e-9);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("T", "F", 0), 0.1);

  // The file is replaced directly; the reads below see the new text, so each read takes the file
  // as it is now.
  home.WriteFile("cam.cam", "[T]\r\nHex=0x1F\r\nDollar=$10\r\nBad=1,5\r\nBool=2\r\nBadDate=31.02.2024\r\n");
  // Integers accept the 0x and $ hexadecimal prefixes: 0x1F is 31 and $10 is 16.
  EXPECT_EQ(ini.ReadInteger("T", "Hex", 0), 31);
  EXPECT_EQ(ini.ReadInteger("T", "Dollar", 0), 16);
  // "1,5" is neither an integer nor a fixed-form float, so both reads give their defaults; 2 reads
  // as true, and 31 February is no date, so the default 7 comes back.
  EXPECT_EQ(ini.ReadInteger("T", "Bad", -1), -1);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("T", "Bad", 2.5), 2.5);  // the fixed form has a decimal point
  EXPECT_TRUE(ini.ReadBool("T", "Bool", false));
  EXPECT_DOUBLE_EQ(ini.ReadDate("T", "BadDate", 7), 7);
}

TEST_F(IniFileExTest, FontsApplyFieldByField) {
  TIniFileEx ini(path, Options());
  TFontDesc font;
  font.name = "Arial";
  font.size = 12;
  font.pitch = TFontPitch::Fixed;
  font.color = 0xFFFFFF;
  font.charset = 204;
  font.underline = true;
  ASSERT_TRUE(ini.WriteFont("V", "Font", font));
  // Fields are name, size, style letters, pitch as a number, colour by name and charset: underline
  // alone gives "U", Fixed pitch 2, and 0xFFFFFF clWhite.
  EXPECT_EQ(Raw("V", "Font"), "Arial,12,U,2,clWhite,204");
  TFontDesc back;
  ini.ReadFont("V", "Font", back);
  EXPECT_EQ(back, font);

  // Each text is read over a copy of font, so fields the text never reaches keep font's values.
  struct Case {
    const char* text;
    TFontDesc expected;
  };
  TFontDesc threeFields = font;  // name, size and style only
  threeFields.name = "Courier New";
  threeFields.size = 10;
  threeFields.bold = threeFields.italic = true;
  threeFields.underline = false;
  TFontDesc badColour = font;  // fields before the colour apply, the rest stop
  badColour.name = "Verdana";
  badColour.size = 9;
  badColour.underline = false;
  badColour.strikeOut = true;
  badColour.pitch = TFontPitch::Variable;
  TFontDesc hexColour = font;
  hexColour.size = 14;
  hexColour.color = 0x00123456;
  hexColour.charset = 0;
  hexColour.underline = false;
  const Case cases[] = {
      {" Courier New ; 10 ; bi", threeFields},
      {"Verdana,9,s,1,notacolour,0", badColour},
      {"Arial,14,,x,$00123456,0,extra,fields", hexColour},
  };
  // Semicolons with spaces around fields also separate, and after three fields pitch, colour and
  // charset stay; an unknown colour stops reading, so charset 204 survives while pitch 1 became
  // Variable; an empty style field clears every style, a pitch of "x" is passed over while
  // $00123456 and charset 0 still apply, and fields past the sixth are ignored.
  for (const auto& c : cases) {
    home.WriteFile("cam.cam", std::string("[V]\r\nFont=") + c.text + "\r\n");
    TFontDesc f = font;
    ini.ReadFont("V", "Font", f);
    EXPECT_EQ(f, c.expected) << c.text;
  }
  TFontDesc untouched = font;
  // A missing key leaves the font as it was.
  ini.ReadFont("V", "Missing", untouched);
  EXPECT_EQ(untouched, font);
  ini.ReadFont("", "Font", untouched);  // errors never reach the caller
  EXPECT_EQ(untouched, font);

  // Colour names are read without regard to case, colours without a name are written as $ and
  // eight hex digits, and 0xFF00000F has a name of its own.
  EXPECT_EQ(ColorToString(static_cast<TColor>(0xFF00000F)), "clBtnFace");
  EXPECT_EQ(ColorToString(0x00ABCDEF), "$00ABCDEF");
  EXPECT_EQ(StringToColor("CLRED"), 0x0000FF);
}

TEST_F(IniFileExTest, RectanglesKeepTheDefaultsEdgesTheyDoNotName) {
  TIniFileEx ini(path, Options());
  const TRect def{10, 20, 30, 40};
  // Written as the four edges in square brackets.
  ASSERT_TRUE(ini.WriteRect("R", "Focus", {1, 2, 3, 4}));
  EXPECT_EQ(Raw("R", "Focus"), "[1,2,3,4]");
  struct Case {
    const char* text;
    TRect expected;
  } cases[] = {
      {"[1,2,3]", {1, 2, 30, 40}},    {"[1,2,3,4]", {1, 2, 3, 4}}, {"(5, x, 7, 8)", {5, 20, 7, 8}},
      {"{1,2,3,4,5}", {1, 2, 3, 40}}, {"9", {10, 20, 30, 40}},     {"", {10, 20, 30, 40}},
  };
  // Each text is read over the default: three numbers set left, top and right; a non-number keeps
  // only that edge's default; with five fields the bottom keeps its default; round, square and
  // curly brackets all work, while a bare number or empty text leaves the whole default.
  for (const auto& c : cases) {
    home.WriteFile("cam.cam", std::string("[R]\r\nFocus=") + c.text + "\r\n");
    EXPECT_EQ(ini.ReadRect("R", "Focus", def), c.expected) << c.text;
  }
  EXPECT_EQ(ini.ReadRect("R", "Missing", def), def);
}

TEST_F(IniFileExTest, ErrorsNameTheOperationAndTheFile) {
  TIniFileEx ini(path, Options());
  // An empty section name is an argument error whose message names the operation and ends with the
  // file name.
  TStatus status = ini.WriteString("", "K", "v");
  EXPECT_EQ(status.Kind(), TErrorKind::Argument);
  EXPECT_EQ(status.Message(), "TIniFileEx.WriteString -> Не указано название секции. Имя файла: " + path);
  // An operation built on another chains both names, WriteDate before WriteString, ahead of the
  // text.
  EXPECT_EQ(ini.WriteDate("S", "", 0).Message(),
            "TIniFileEx.WriteDate -> TIniFileEx.WriteString -> Не указано название переменной. Имя файла: " + path);
  // Reads report through an optional status pointer and still return the default.
  EXPECT_EQ(ini.ReadString("", "K", "def", &status), "def");
  EXPECT_EQ(status.Message(), "TIniFileEx.ReadString -> Не указано название секции. Имя файла: " + path);
  ini.ReadSection("", &status);
  EXPECT_TRUE(status.Message().ends_with(path));
  EXPECT_EQ(ini.EraseSection("").Kind(), TErrorKind::Argument);

  // A folder that is not there is not retried.
  TIniFileEx missing(home / "no/folder/x.cam", Options());
  // The manual clock not moving shows a single try: a missing folder is a System error that is not
  // retried.
  const std::int64_t before = clock.TickMs();
  status = missing.WriteString("S", "K", "v");
  EXPECT_EQ(status.Kind(), TErrorKind::System);
  EXPECT_TRUE(status.Message().starts_with("TIniFileEx.WriteString -> "));
  EXPECT_TRUE(status.Message().ends_with(" -> Unable to write to " + (home / "no/folder/x.cam")));
  EXPECT_EQ(clock.TickMs(), before);
}

TEST_F(IniFileExTest, AFailingWriteIsRetriedForOneSecondThenReported) {
  // A folder in the file's place: every write fails, with an error that may
  // pass, so it is tried every 20 ms until the second is over.
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  TIniFileEx ini(path, Options());
  const std::int64_t before = clock.TickMs();
  // The manual clock advances by the retry pauses, so the time spent lies between kWriteRetryMs
  // and one pause more.
  const TStatus status = ini.WriteString("S", "K", "v");
  EXPECT_FALSE(status);
  EXPECT_GE(clock.TickMs() - before, TIniFileEx::kWriteRetryMs);
  EXPECT_LE(clock.TickMs() - before, TIniFileEx::kWriteRetryMs + TIniFileEx::kRetryPauseMs);
}

}  // namespace
}  // namespace norvista
