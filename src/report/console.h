// The console's reporter: every text the program prints, the escaping of paths on a terminal,
// and the progress line.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "report/report.h"

namespace report {

class ConsoleReporter final : public Reporter {
 public:
  // `columns` tells the terminal's width when the line is shown (a test may give its own).
  explicit ConsoleReporter(bool terminal, int (*columns)() = platform::TerminalWidth)
      : terminal_(terminal), columns_(columns) {}
  void Tell(const Report& report) override;
  void Refresh() override;
  void EndProgressLine() override;
  void Follow(const Meter* meter) override;

 private:
  // A path as it is printed: escaped on a terminal, so that a name can't take over the screen;
  // redirected output keeps every byte.
  std::string Shown(std::string_view path) const;
  void TellCommandLine(const Report& report);
  void TellRun(const Report& report);
  void TellScan(const Report& report);
  void TellPlan(const Report& report);
  void TellCopy(const Report& report);
  void TellCheck(const Report& report);
  void ShowCopying(const Report& report);
  void ShowChecking(const Report& report);
  void ShowCheckSummary(const Report& report);
  void ShowVerifying(const Report& report);
  void ShowLine();
  void ShowCopySummary();

  const bool terminal_;
  int (*const columns_)();
  const Meter* meter_ = nullptr;
  std::int64_t unit_ = 0;
  std::int64_t fileNumber_ = 0;  // 0 until the first copy is shown
  std::int64_t fileCount_ = 0;
  // What the live line tells of: a copy, the check of a unit written (-v), or of a folder (-c).
  enum class Line { kCopy, kVerify, kCheck };
  Line line_ = Line::kCopy;
  std::size_t shownLength_ = 0;  // of the live line on the screen, 0 when none is
  std::chrono::steady_clock::time_point lastShown_;
};

// "1.2 GB", "45 MB", "512 B": a byte count in decimal units, one decimal.
std::string Bytes(std::uint64_t bytes);

// "2 min 31 s", "3 h 4 min", "9 s".
std::string Duration(std::chrono::seconds duration);

}  // namespace report
