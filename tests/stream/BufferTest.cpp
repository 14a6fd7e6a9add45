// The receive buffer: growth by the requested amount, compaction, and bytes
// that stay in place after Take.
#include "recorder/stream/Buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace norvista {
namespace {

std::string Unread(const TBuffer& b) { return std::string(reinterpret_cast<const char*>(b.Data()), b.Count()); }

TEST(Buffer, GrowsByExactlyWhatIsAppended) {
  TBuffer b(0);
  EXPECT_EQ(b.Append("hello", 5), 5);
  EXPECT_EQ(b.Capacity(), 5);
  EXPECT_EQ(b.Append("!", 1), 6);
  EXPECT_EQ(b.Capacity(), 6);
  EXPECT_EQ(Unread(b), "hello!");
}

TEST(Buffer, CompactsInsteadOfGrowingWhenThereIsRoomInFront) {
  TBuffer b(100);
  const std::string fill(95, 'x');
  b.Append(fill.data(), 95);
  b.Skip(75);  // 20 unread bytes at offsets 75..94
  const std::uint8_t* block = b.Data() - 75;
  b.Append("0123456789", 10);
  EXPECT_EQ(b.Capacity(), 100);
  EXPECT_EQ(b.Data(), block);
  EXPECT_EQ(Unread(b), std::string(20, 'x') + "0123456789");
}

TEST(Buffer, TakeAndSkipStopAtTheCountAndLeaveBytesInPlace) {
  TBuffer b(0);
  b.Append("abcdef", 6);
  const std::uint8_t* p = b.Take(2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 2), "ab");
  EXPECT_EQ(b.Skip(1), 1);
  const std::uint8_t* rest = b.Take(100);
  EXPECT_EQ(rest, p + 3);
  EXPECT_EQ(b.Count(), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 6), "abcdef");  // still there until the next append
  EXPECT_EQ(b.Skip(5), 0);
}

TEST(Buffer, ClearKeepsTheCapacity) {
  TBuffer b(0);
  b.Append("0123456789", 10);
  b.Clear();
  EXPECT_EQ(b.Count(), 0);
  EXPECT_EQ(b.Capacity(), 10);
  b.Append("abcdefghi", 9);
  EXPECT_EQ(b.Capacity(), 10);
}

}  // namespace
}  // namespace norvista
