// The progress line of a copy or a check. Redirected, it is one line a file, "Copying to unit 2,
// file 7 of 1,500" or "Checking file 7 of 1,500", ended by a carriage return. On a terminal it also
// says how many bytes are done and due, the rate and the time left, is refreshed at most ten times
// a second (also while a large file is copied), never wraps, and is blanked before any other line.
#include <algorithm>
#include <cstdio>
#include <initializer_list>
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
  line_ = Line::kCheck;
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
  line_ = Line::kCopy;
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

void ConsoleReporter::ShowVerifying(const Report& report) {
  if (!terminal_ || meter_ == nullptr) {
    std::printf("Verifying unit %s, file %s of %s\r", FormatCount(report.numbers[0] + 1).c_str(),
                FormatCount(report.numbers[1]).c_str(), FormatCount(report.numbers[2]).c_str());
    if (terminal_) std::fflush(stdout);
    return;
  }
  if (line_ != Line::kVerify) lastShown_ = meter_->checkStarted - kRefresh;
  line_ = Line::kVerify;
  unit_ = report.numbers[0];
  fileNumber_ = report.numbers[1];
  fileCount_ = report.numbers[2];
  Refresh();
}

void ConsoleReporter::Refresh() {
  if (!terminal_ || meter_ == nullptr || fileNumber_ == 0) return;
  if (Clock::now() - lastShown_ < kRefresh) return;
  ShowLine();
}

namespace {

// What the live line says, from the most useful on: the time left, then the bytes done, the
// rate, and the bytes due.
struct LineParts {
  std::string left;  // "2 min 3 s left", or empty while it can't be told
  std::string done;
  std::string due;
  std::string rate;
};

LineParts PartsOf(std::uint64_t done, std::uint64_t due,
                  std::chrono::steady_clock::duration elapsed) {
  LineParts parts;
  parts.done = Bytes(done);
  parts.due = Bytes(due);
  const double seconds = Seconds(elapsed);
  if (seconds >= 0.5 && done > 0) {
    const double rate = static_cast<double>(done) / seconds;
    parts.rate = Bytes(static_cast<std::uint64_t>(rate)) + "/s";
    if (due > done) {
      const double left = static_cast<double>(due - done) / rate;
      parts.left = Duration(std::chrono::seconds(static_cast<long long>(left + 0.5))) + " left";
    }
  }
  return parts;
}

std::size_t CharactersOf(const std::string& text) {
  std::size_t characters = 0;
  for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return characters;
}

std::string Joined(const std::string& head, std::initializer_list<const std::string*> parts) {
  std::string detail;
  for (const std::string* part : parts) {
    if (part->empty()) continue;
    detail += detail.empty() ? " \xE2\x80\x94 " : ", ";
    detail += *part;
  }
  return head + detail;
}

}  // namespace

void ConsoleReporter::ShowLine() {
  const std::string unit = FormatCount(unit_ + 1);
  const std::string number = FormatCount(fileNumber_);
  const std::string count = FormatCount(fileCount_);
  const Clock::time_point now = Clock::now();
  const LineParts parts =
      line_ == Line::kVerify
          ? PartsOf(meter_->checkDone, meter_->checkDue, now - meter_->checkStarted)
          : PartsOf(meter_->bytesDone.load(std::memory_order_relaxed), meter_->bytesDue,
                    now - meter_->started);
  const std::string ofDue = parts.done + " of " + parts.due;
  // A check of a folder (-c) has no unit to name.
  const bool check = line_ == Line::kCheck;
  const std::string full = check
                               ? "Checking file " + number + " of " + count
                               : (line_ == Line::kVerify ? "Verifying unit " : "Copying to unit ") +
                                     unit + ", file " + number + " of " + count;
  const std::string brief =
      check ? "File " + number + "/" + count : "Unit " + unit + ", file " + number + "/" + count;
  const std::string briefer = check ? number + "/" + count : unit + ": " + number + "/" + count;
  // So that it never wraps, the least useful parts go first where the terminal is narrow: the
  // bytes due, the rate, the bytes done, then the long words; the time left stays.
  const std::string candidates[] = {
      Joined(full, {&ofDue, &parts.rate, &parts.left}),
      Joined(full, {&parts.done, &parts.rate, &parts.left}),
      Joined(full, {&parts.done, &parts.left}),
      Joined(full, {&parts.left}),
      Joined(brief, {&parts.left}),
      Joined(briefer, {&parts.left}),
      Joined(number + "/" + count, {&parts.left}),
  };
  const std::size_t width = static_cast<std::size_t>(std::max(columns_(), 2) - 1);
  std::string text = candidates[std::size(candidates) - 1];
  for (const std::string& candidate : candidates) {
    if (CharactersOf(candidate) <= width) {
      text = candidate;
      break;
    }
  }
  // Still too long for a very narrow terminal: cut, by characters (the dash is three bytes).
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
  std::string line;
  if (meter_->keptFiles != 0) {
    const std::uint64_t copied = meter_->filesDue - meter_->keptFiles;
    line = "Kept " + FormatCount(static_cast<std::int64_t>(meter_->keptFiles)) +
           (meter_->keptFiles == 1 ? " file (" : " files (") + Bytes(meter_->keptBytes) +
           ") from the earlier run; copied " + FormatCount(static_cast<std::int64_t>(copied)) +
           (copied == 1 ? " file (" : " files (") + Bytes(done) + ")";
  } else {
    line = "Copied " + Bytes(done);
  }
  line += " in " + Duration(std::chrono::seconds(static_cast<long long>(elapsed + 0.5)));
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
