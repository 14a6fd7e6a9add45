// The titles protocol's pieces without a connection: attributes of a
// message, the three outgoing messages byte for byte, the action identifier,
// the login secret per mode, and the titles list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/Codepage.h"
#include "common/DateTime.h"
#include "common/Md5.h"
#include "recorder/titles/Attributes.h"
#include "recorder/titles/Replica.h"
#include "recorder/titles/TitlesLines.h"
#include "recorder/titles/TitlesMessages.h"

namespace norvista {
namespace {

// Keys compare without regard to case, and four attributes survive: Response, VERSION, Spaced Key
// and Last.
TEST(TitlesAttributes, FirstNonEmptyValueOfAKeyWinsAndLinesWithoutTheSeparatorAreNoAttributes) {
  TAttributes a;
  a.SetText(
      "Response: Hello\r\n"
      "Version:\r\n"               // no blank after the colon: no attribute
      "Version: \r\n"              // empty value: never kept
      "VERSION:  2.1 \t\r\n"       // the first non-empty value wins
      "version: 3.0\r\n"           // a later one is dropped
      ": orphan\r\n"               // separator at the very start
      "Key:Value\r\n"              // colon without blank
      "  Spaced Key  : v: w \r\n"  // the first ": " splits, both sides trimmed
      "Last: tail");               // the last line needs no terminator
  EXPECT_EQ(a.Value("version"), "2.1");
  EXPECT_EQ(a.Value("RESPONSE"), "Hello");
  EXPECT_EQ(a.Value("Spaced Key"), "v: w");
  EXPECT_EQ(a.Value("Last"), "tail");
  EXPECT_FALSE(a.Has("Key"));
  EXPECT_EQ(a.Value("missing"), "");
  EXPECT_EQ(a.Count(), 4u);
  // At follows the order of first appearance, and a key keeps the spelling of the line whose value
  // was kept.
  EXPECT_EQ(a.At(0)->key, "Response");
  EXPECT_EQ(a.At(1)->key, "VERSION");
  // Indexes past the end or below zero give null rather than failing.
  EXPECT_EQ(a.At(4), nullptr);
  EXPECT_EQ(a.At(-1), nullptr);

  // Setting a new text forgets the old attributes.
  a.SetText("Other: 1");
  EXPECT_EQ(a.Count(), 1u);
  EXPECT_FALSE(a.Has("Response"));
}

// IntValue accepts an optional sign and decimal digits only; hex forms, trailing letters, values
// outside the 32-bit signed range, an empty value and a missing key all give 0.
TEST(TitlesAttributes, IntegerValuesAreDecimalOrZero) {
  const struct {
    const char* value;
    std::int32_t expected;
  } cases[] = {{"42", 42},
               {"-7", -7},
               {"+5", 5},
               {"0x10", 0},
               {"$10", 0},
               {"12abc", 0},
               {"abc", 0},
               {"2147483647", 2147483647},
               {"2147483648", 0},
               {"-2147483648", -2147483647 - 1},
               {"", 0}};
  for (const auto& c : cases) {
    TAttributes a;
    a.SetText(std::string("ResponseCode: ") + c.value);
    EXPECT_EQ(a.IntValue("ResponseCode"), c.expected) << c.value;
  }
  TAttributes none;
  none.SetText("Other: 1");
  EXPECT_EQ(none.IntValue("ResponseCode"), 0);
}

// Builds kMaxCount + 1000 distinct keys; parsing keeps the first kMaxCount and drops the rest
// without error.
TEST(TitlesAttributes, AMessageWithMoreKeysThanTheCollectionHoldsKeepsTheFirstOnes) {
  std::string text;
  const int keys = static_cast<int>(TColl::kMaxCount) + 1000;
  for (int i = 0; i < keys; ++i) text += "K" + std::to_string(i) + ": " + std::to_string(i) + "\r\n";
  TAttributes a;
  a.SetText(text);
  EXPECT_EQ(a.Count(), TColl::kMaxCount);
  EXPECT_EQ(a.IntValue("K0"), 0);
  EXPECT_EQ(a.IntValue("K" + std::to_string(TColl::kMaxCount - 1)), static_cast<int>(TColl::kMaxCount) - 1);
  EXPECT_FALSE(a.Has("K" + std::to_string(TColl::kMaxCount)));
}

TEST(TitlesMessages, TheThreeOutgoingMessagesByteForByte) {
  // Fields come in the order Action, ActionID, Username, Secret, EventMask and end with a blank
  // line; the arguments go in unchanged.
  EXPECT_EQ(LoginMessage("root", "0123abcd", "15032023120000000512", "on"),
            "Action: Login\r\n"
            "ActionID: 15032023120000000512\r\n"
            "Username: root\r\n"
            "Secret: 0123abcd\r\n"
            "EventMask: on\r\n"
            "\r\n");
  EXPECT_EQ(LogoffMessage("id1"), "Action: Logoff\r\nActionID: id1\r\n\r\n");
  EXPECT_EQ(PingMessage("id2"), "Action: Ping\r\nActionID: id2\r\n\r\n");
}

TEST(TitlesMessages, ActionIdentifierIsSeventeenDigitsOfTimeAndTheRandomNumber) {
  // 2023-03-05 07:08:09.045
  const TDateTime t = EncodeDateTime({2023, 3, 5}, {7, 8, 9, 45});
  // Day, month, year, hours, minutes, seconds and milliseconds make 17 digits (05 03 2023 07 08 09
  // 045), followed by the number in decimal without padding: 7 gives 18 characters and 1023 gives
  // 21.
  EXPECT_EQ(ActionID(t, 7), "050320230708090457");
  EXPECT_EQ(ActionID(t, 7).size(), 18u);
  EXPECT_EQ(ActionID(t, 0), "050320230708090450");
  EXPECT_EQ(ActionID(t, 1023), "050320230708090451023");
}

// Plain sends the password as it is; Digest hashes the challenge followed by the password, or the
// password alone when no challenge came; DigestIfAsked hashes only when a challenge came.
TEST(TitlesMessages, SecretPerAuthMode) {
  const std::string password = "s3cret";
  const struct {
    TAuthMode mode;
    const char* challenge;
    std::string expected;
  } cases[] = {
      {TAuthMode::Plain, "", password},
      {TAuthMode::Plain, "c0ffee", password},
      {TAuthMode::Digest, "", Md5Hex(password)},  // no challenge: the digest of the password alone
      {TAuthMode::Digest, "c0ffee", Md5Hex("c0ffee" + password)},
      {TAuthMode::DigestIfAsked, "", password},
      {TAuthMode::DigestIfAsked, "c0ffee", Md5Hex("c0ffee" + password)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LoginSecret(c.mode, c.challenge, password), c.expected) << static_cast<int>(c.mode) << " " << c.challenge;
  }
  // Known digest: 32 lower-case hexadecimal digits.
  EXPECT_EQ(LoginSecret(TAuthMode::Digest, "", "password"), "5f933566e6a228758725650790720349");
  // The digest is taken over the Windows-1251 bytes of the texts.
  EXPECT_EQ(LoginSecret(TAuthMode::Digest, "ab", "пароль"), Md5Hex("ab" + Utf8ToCp1251("пароль")));
}

// ProtocolBool accepts the listed words in any letter case, including the short forms; extra
// letters or a leading blank make a word false.
TEST(TitlesMessages, BooleanWordsOfTheProtocol) {
  for (const char* yes : {"yes", "TRUE", "y", "T", "1", "On", "enabled", "Enable", "en"})
    EXPECT_TRUE(ProtocolBool(yes)) << yes;
  for (const char* no : {"", "no", "0", "off", "disabled", "yess", " 1"}) EXPECT_FALSE(ProtocolBool(no)) << no;
}

// CR LF, a lone LF or a lone CR each end a line, and the last line needs no terminator; Text
// writes every line with CR LF, so "A\n\rB" has an empty middle line.
TEST(TitlesLines, TextFormAndReadingFromAText) {
  const struct {
    const char* text;
    std::vector<std::string> lines;
    const char* form;
  } cases[] = {
      {"", {}, ""},
      {"A", {"A"}, "A\r\n"},
      {"A\r\nB\r\n", {"A", "B"}, "A\r\nB\r\n"},
      {"A\nB\rC", {"A", "B", "C"}, "A\r\nB\r\nC\r\n"},
      {"A\r\n\r\n", {"A", ""}, "A\r\n\r\n"},
      {"\r\n", {""}, "\r\n"},
      {"A\n\rB", {"A", "", "B"}, "A\r\n\r\nB\r\n"},
  };
  for (const auto& c : cases) {
    TTitlesLines lines;
    lines.SetText(c.text);
    ASSERT_EQ(lines.Count(), c.lines.size()) << c.text;
    for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(lines.Line(i), c.lines[i]) << c.text;
    EXPECT_EQ(lines.Text(), c.form) << c.text;
  }
}

// When all lines fit, VisibleText gives the whole text; otherwise the newest fit - 1 lines, so
// seven lines with fit 5 show "4" to "7", and a fit of 1 or less shows nothing.
TEST(TitlesLines, VisibleTextLeavesOneLineFreeBelowTheNewestWhenTheListDoesNotFit) {
  TTitlesLines lines;
  for (const char* l : {"1", "2", "3", "4", "5", "6", "7"}) lines.Add(l);
  EXPECT_EQ(lines.VisibleText(5), "4\r\n5\r\n6\r\n7\r\n");  // the last fit - 1
  EXPECT_EQ(lines.VisibleText(7), lines.Text());            // all fit
  EXPECT_EQ(lines.VisibleText(8), lines.Text());
  EXPECT_EQ(lines.VisibleText(6), "3\r\n4\r\n5\r\n6\r\n7\r\n");
  EXPECT_EQ(lines.VisibleText(1), "");  // room for one line: it stays free
  EXPECT_EQ(lines.VisibleText(0), "");
  EXPECT_EQ(lines.VisibleText(-3), "");
}

TEST(TitlesLines, AnEndlessChannelKeepsOnlyTheNewestLines) {
  TTitlesLines lines;
  const std::size_t total = TTitlesLines::kMaxLines + 5;
  for (std::size_t i = 0; i < total; ++i) lines.Add(std::to_string(i));
  ASSERT_EQ(lines.Count(), TTitlesLines::kMaxLines);
  EXPECT_EQ(lines.Line(0), "5");
  EXPECT_EQ(lines.Line(lines.Count() - 1), std::to_string(total - 1));
  // The text form follows the kept lines.
  EXPECT_EQ(lines.Text().substr(0, 6), "5\r\n6\r\n");
  // One LF per kept line confirms Text holds exactly kMaxLines lines.
  EXPECT_EQ(std::count(lines.Text().begin(), lines.Text().end(), '\n'),
            static_cast<std::ptrdiff_t>(TTitlesLines::kMaxLines));
}

}  // namespace
}  // namespace norvista
