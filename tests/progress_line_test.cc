#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "report/console.h"

namespace {

using report::Event;

std::size_t Characters(const std::string& text) {
  std::size_t characters = 0;
  for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return characters;
}

int g_columns = 80;
int Columns() {
  return g_columns;
}

// The live line of a copy ten seconds in, a tenth of the way, as a terminal of each width shows
// it: never wider than the terminal, and with the time left as long as it can be told at all.
TEST(ProgressLine, KeepsTheTimeLeftOnNarrowTerminals) {
  const struct {
    int columns;
    bool left;  // the time left is shown
    bool rate;
  } cases[] = {{120, true, true}, {80, true, true},  {50, true, false},
               {40, true, false}, {30, true, false}, {12, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " columns");
    g_columns = c.columns;
    report::ConsoleReporter console(true, Columns);
    report::Meter meter;
    meter.bytesDue = 4000000000;
    meter.bytesDone = 400000000;
    meter.started = std::chrono::steady_clock::now() - std::chrono::seconds(10);
    console.Follow(&meter);
    report::Report copying;
    copying.event = Event::kCopying;
    copying.numbers = {1, 734, 1500};
    testing::internal::CaptureStdout();
    console.Tell(copying);
    std::string line = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    EXPECT_LT(Characters(line), static_cast<std::size_t>(c.columns)) << line;
    EXPECT_EQ(line.find("1 min 30 s left") != std::string::npos, c.left) << line;
    EXPECT_EQ(line.find("MB/s") != std::string::npos, c.rate) << line;
  }
}

}  // namespace
