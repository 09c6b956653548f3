// The progress line of a copy or a check. Redirected, it is one line a file, "Copying to unit 2,
// file 7 of 1,500" or "Checking file 7 of 1,500", ended by a carriage return. On a terminal it also
// says how many bytes are done and due, the rate and the time left, is refreshed at most ten times
// a second (also while a large file is copied), never wraps, and is blanked before any other line.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "report/console.h"
#include "text/size_text.h"

namespace report {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRefresh = std::chrono::milliseconds(100);

double Seconds(Clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

}  // namespace

void ConsoleReporter::Follow(const Meter* meter) {
  meter_ = meter;
  fileNumber_ = 0;
  shownLength_ = 0;
  if (meter != nullptr) lastShown_ = meter->started - kRefresh;
}

void ConsoleReporter::ShowChecking(const Report& report) {
  checking_ = true;
  fileNumber_ = report.numbers[0];
  fileCount_ = report.numbers[1];
  if (!terminal_) {
    std::printf("Checking file %s of %s\r", FormatCount(fileNumber_).c_str(),
                FormatCount(fileCount_).c_str());
    return;
  }
  Refresh();
}

void ConsoleReporter::ShowCopying(const Report& report) {
  checking_ = false;
  unit_ = report.numbers[0];
  fileNumber_ = report.numbers[1];
  fileCount_ = report.numbers[2];
  if (!terminal_) {
    std::printf("Copying to unit %s, file %s of %s\r", FormatCount(unit_ + 1).c_str(),
                FormatCount(fileNumber_).c_str(), FormatCount(fileCount_).c_str());
    return;
  }
  Refresh();
}

void ConsoleReporter::Refresh() {
  if (!terminal_ || meter_ == nullptr || fileNumber_ == 0) return;
  if (Clock::now() - lastShown_ < kRefresh) return;
  ShowLine();
}

void ConsoleReporter::ShowLine() {
  char line[512];
  const int length =
      checking_ ? std::snprintf(line, sizeof line, "Checking file %s of %s",
                                FormatCount(fileNumber_).c_str(), FormatCount(fileCount_).c_str())
                : std::snprintf(line, sizeof line, "Copying to unit %s, file %s of %s",
                                FormatCount(unit_ + 1).c_str(), FormatCount(fileNumber_).c_str(),
                                FormatCount(fileCount_).c_str());
  const std::uint64_t done = meter_->bytesDone.load(std::memory_order_relaxed);
  const Clock::time_point now = Clock::now();
  std::string detail = " \xE2\x80\x94 " + Bytes(done) + " of " + Bytes(meter_->bytesDue);
  const double elapsed = Seconds(now - meter_->started);
  if (elapsed >= 0.5 && done > 0) {
    const double rate = static_cast<double>(done) / elapsed;
    detail += ", " + Bytes(static_cast<std::uint64_t>(rate)) + "/s";
    if (meter_->bytesDue > done) {
      const double left = static_cast<double>(meter_->bytesDue - done) / rate;
      detail += ", " + Duration(std::chrono::seconds(static_cast<long long>(left + 0.5))) + " left";
    }
  }
  std::string text(line, static_cast<std::size_t>(length));
  text += detail;
  // Cut to the terminal, so that it never wraps: by characters, and the dash is one of three
  // bytes.
  const std::size_t width = static_cast<std::size_t>(std::max(platform::TerminalWidth(), 2) - 1);
  std::size_t characters = 0;
  std::size_t cut = 0;
  while (cut < text.size() && characters < width) {
    const auto c = static_cast<unsigned char>(text[cut]);
    cut += c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    ++characters;
  }
  text.resize(std::min(cut, text.size()));
  // Spaces blank what is left of a longer line shown before.
  const std::size_t shown = characters;
  if (shown < shownLength_) text.append(shownLength_ - shown, ' ');
  std::printf("%s\r", text.c_str());
  std::fflush(stdout);
  shownLength_ = shown;
  lastShown_ = now;
}

void ConsoleReporter::EndProgressLine() {
  if (!terminal_ || shownLength_ == 0) return;
  std::printf("\r%*s\r", static_cast<int>(shownLength_), "");
  shownLength_ = 0;
}

void ConsoleReporter::ShowCopySummary() {
  if (!terminal_ || meter_ == nullptr) return;
  const double elapsed = Seconds(Clock::now() - meter_->started);
  const std::uint64_t done = meter_->bytesDone.load(std::memory_order_relaxed);
  std::string line = "Copied " + Bytes(done) + " in " +
                     Duration(std::chrono::seconds(static_cast<long long>(elapsed + 0.5)));
  if (elapsed > 0) {
    line += " (" + Bytes(static_cast<std::uint64_t>(static_cast<double>(done) / elapsed)) + "/s)";
  }
  std::printf("%s\n", line.c_str());
}

std::string Bytes(std::uint64_t bytes) {
  static const char* const kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1000 && unit + 1 < std::size(kUnits)) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  }
  return text;
}

std::string Duration(std::chrono::seconds duration) {
  const long long total = duration.count();
  char text[32];
  if (total < 60) {
    std::snprintf(text, sizeof text, "%lld s", total);
  } else if (total < 3600) {
    std::snprintf(text, sizeof text, "%lld min %lld s", total / 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld h %lld min", total / 3600, total % 3600 / 60);
  }
  return text;
}

}  // namespace report
