// Code page, Base64, MD5, case folding and the number readers.
#include <gtest/gtest.h>

#include "common/Base64.h"
#include "common/Codepage.h"
#include "common/Md5.h"
#include "common/TextUtils.h"

namespace norvista {
namespace {

TEST(Codepage, RoundTripsRussianText) {
  const std::string utf8 = "Камера №1: Ёлка, ёж";
  // The UTF-8 text takes two bytes for each Cyrillic letter and for №, but each becomes one byte
  // after conversion, 19 bytes in all.
  const std::string bytes = Utf8ToCp1251(utf8);
  EXPECT_EQ(bytes.size(), 19u);                           // one byte a character
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xCA);  // К
  EXPECT_EQ(Cp1251ToUtf8(bytes), utf8);
}

TEST(Codepage, NeverFailsOnBytesItCannotMap) {
  // 0x98 has no character in Windows-1251; a lone UTF-8 lead byte and a
  // character outside the code page are replaced, not dropped with the rest.
  EXPECT_EQ(Cp1251ToUtf8("a\x98z"), "a\xEF\xBF\xBDz");
  // The lone lead byte is followed by an ASCII 'z', which is no continuation byte. So only the
  // lead byte becomes '?' and the 'z' survives.
  EXPECT_EQ(Utf8ToCp1251("a\xD0z"), "a?z");
  // The three bytes form one character outside the code page, so they give a single '?' rather
  // than one for each byte.
  EXPECT_EQ(Utf8ToCp1251("a\xE6\xBC\xA2z"), "a?z");
  EXPECT_EQ(Utf8ToCp1251(""), "");
}

TEST(Base64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"},
                                                       {"admin:12345", "YWRtaW46MTIzNDU="}};
  for (const auto& [in, out] : cases) EXPECT_EQ(Base64Encode(in), out) << in;
  // The length is given explicitly so that the embedded zero byte is kept. Three bytes fill one
  // Base64 group exactly, giving four characters with no padding.
  EXPECT_EQ(Base64Encode(std::string("\xff\xfe\x00", 3)), "//4A");
}

TEST(Md5, LowerCaseHex) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
}

TEST(TextUtils, CaseFoldingKnowsCyrillic) {
  EXPECT_EQ(LowerCase("CAM Камера ЁЖ Ђ"), "cam камера ёж ђ");
  EXPECT_EQ(UpperCase("cam камера ёж ђ"), "CAM КАМЕРА ЁЖ Ђ");
  EXPECT_TRUE(SameText("Norvista.EXE", "NORVISTA.exe"));
  EXPECT_FALSE(SameText("a", "ab"));
  // Spaces, tabs, CR and LF are stripped from both ends only. The inner space stays.
  EXPECT_EQ(Trim(" \t x y \r\n"), "x y");
}

TEST(TextUtils, IntegerReading) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t value;
  } cases[] = {
      {"0x1F", true, 31},
      {"0X1f", true, 31},
      {"$FF", true, 255},
      {"-12", true, -12},
      {"+7", true, 7},
      {"  42", true, 42},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"$FFFFFFFF", true, -1},
      {"2147483648", false, 0},
      {"42 ", false, 0},
      {"", false, 0},
      {"0x", false, 0},
      {"4,5", false, 0},
      {"$1FFFFFFFF", false, 0},
      {"abc", false, 0},
  };
  // "$" and "0x" in either case mark hex, and a sign or leading spaces are accepted, but a
  // trailing space is not. Hex fills 32 bits and wraps, so "$FFFFFFFF" reads as -1. "$1FFFFFFFF"
  // needs 33 bits and fails, and decimal 2147483648 overflows and fails.
  for (const auto& c : cases) {
    std::int32_t v = 0;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
    // The output value is checked only on success. After a failure the test makes no claim about
    // it.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  std::int64_t big = 0;
  EXPECT_TRUE(TryStrToInt64("10737418240", big));
  EXPECT_EQ(big, 10737418240LL);
  // One above INT64_MAX fails, yet the value with the same digits and a minus sign is INT64_MIN
  // and is accepted.
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", big));
  EXPECT_TRUE(TryStrToInt64("-9223372036854775808", big));
  EXPECT_EQ(big, INT64_MIN);
}

}  // namespace
}  // namespace norvista
