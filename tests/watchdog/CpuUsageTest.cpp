// The processor-load meter on /proc/stat texts the tests write: load since
// the previous reading plus one half, and the previous value whenever a
// reading fails or measures no time.
#include "watchdog/core/CpuUsage.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>

#include "tests/support/WaitFor.h"

namespace norvista {
namespace {

// A /proc/stat text of two processors with the given total ticks of the
// first line (user nice system idle iowait irq softirq steal guest
// guest_nice).
std::string Stat(std::uint64_t user, std::uint64_t system, std::uint64_t idle, std::uint64_t iowait = 0) {
  return "cpu  " + std::to_string(user) + " 0 " + std::to_string(system) + " " + std::to_string(idle) + " " +
         std::to_string(iowait) +
         " 0 0 0 0 0\n"
         "cpu0 1 0 1 1 0 0 0 0 0 0\n"
         "cpu1 1 0 1 1 0 0 0 0 0 0\n"
         "intr 12345 0 0\n"
         "ctxt 999\n"
         "btime 1700000000\n";
}

// Hands out the texts in order; nullopt is a reading that fails.
class TStatFeed {
 public:
  std::deque<std::optional<std::string>> texts;
  TCpuUsage::TStatSource Source() {
    return [this](std::string& text) {
      if (texts.empty()) return false;
      const std::optional<std::string> next = texts.front();
      texts.pop_front();
      if (!next) return false;
      text = *next;
      return true;
    };
  }
};

TEST(CpuUsage, LoadSinceThePreviousReadingPlusOneHalf) {
  struct TCase {
    const char* what;
    std::string first;
    std::string second;
    double load;
  };
  const std::vector<TCase> cases = {
      // Two idle processors for one second (100 ticks each).
      {"idle", Stat(100, 100, 1000), Stat(100, 100, 1200), 0.5},
      {"fully busy", Stat(100, 100, 1000), Stat(250, 150, 1000), 100.5},
      {"a quarter busy", Stat(100, 100, 1000), Stat(150, 150, 1300), 25.5},
      // Waiting for the disk is idle time.
      {"waiting for the disk", Stat(100, 100, 1000, 50), Stat(100, 100, 1100, 150), 0.5},
      // Older kernels give only four numbers.
      {"four fields", "cpu 100 0 100 1000\ncpu0 1 0 1 1\n", "cpu 200 0 100 1100\ncpu0 1 0 1 1\n", 50.5},
  };
  for (const TCase& c : cases) {
    TStatFeed feed;
    feed.texts = {c.first, c.second};
    TCpuUsage meter(feed.Source());
    // The first reading after creation is measured from the creation's.
    EXPECT_DOUBLE_EQ(meter.GetUsage(), c.load) << c.what;
  }
}

TEST(CpuUsage, AFailedReadingKeepsThePreviousValueAndItsStartingPoint) {
  TStatFeed feed;
  feed.texts = {Stat(100, 100, 1000), Stat(150, 150, 1100),  // 50 %
                std::nullopt,                                // unreadable
                "cpu  garbage\n",                            // no numbers
                "intr 1 2 3\n",                              // no cpu line
                Stat(150, 150, 1100),                        // no time passed
                Stat(150, 150, 1500)};                       // idle since the 50 % reading
  TCpuUsage meter(feed.Source());
  EXPECT_DOUBLE_EQ(meter.GetUsage(), 50.5);
  EXPECT_DOUBLE_EQ(meter.GetUsage(), 50.5);
  EXPECT_DOUBLE_EQ(meter.GetUsage(), 50.5);
  EXPECT_DOUBLE_EQ(meter.GetUsage(), 50.5);
  EXPECT_DOUBLE_EQ(meter.GetUsage(), 50.5);
  EXPECT_DOUBLE_EQ(meter.GetUsage(), 0.5);
  EXPECT_EQ(meter.ProcessorCount(), 2);
}

TEST(CpuUsage, AfterAFailedStartTheFirstValueIsZero) {
  TStatFeed feed;
  feed.texts = {std::nullopt, Stat(100, 100, 1000), Stat(200, 100, 1000)};
  TCpuUsage meter(feed.Source());
  EXPECT_EQ(meter.ProcessorCount(), 1);
  EXPECT_DOUBLE_EQ(meter.GetUsage(), 0);  // only stores the counts
  EXPECT_DOUBLE_EQ(meter.GetUsage(), 100.5);
}

TEST(CpuUsage, CountersThatRunBackwardsMeasureNothing) {
  TStatFeed feed;
  feed.texts = {Stat(100, 100, 1000, 100), Stat(200, 100, 1100, 100),  // 50 %
                Stat(300, 100, 1100, 50),                              // idle went down
                Stat(300, 100, 1200, 100)};
  TCpuUsage meter(feed.Source());
  EXPECT_DOUBLE_EQ(meter.GetUsage(), 50.5);
  EXPECT_DOUBLE_EQ(meter.GetUsage(), 50.5);
  // Measured from the last good reading: 200 ticks, 100 of them idle.
  EXPECT_DOUBLE_EQ(meter.GetUsage(), 50.5);
}

TEST(CpuUsage, ReadsThisMachine) {
  std::string text;
  ASSERT_TRUE(TCpuUsage::ReadProcStat(text));
  EXPECT_TRUE(text.starts_with("cpu ")) << text.substr(0, 40);
  TCpuUsage meter;
  EXPECT_GE(meter.ProcessorCount(), 1);
  // Ticks move every 10 ms; until then the value stays 0.
  double load = 0;
  EXPECT_TRUE(testing::WaitFor([&] {
    load = meter.GetUsage();
    return load != 0;
  }));
  EXPECT_GE(load, 0.5);
  EXPECT_LE(load, 100.5);
}

}  // namespace
}  // namespace norvista
