/*
 * Keeps and draws the copy progress line. StartProgress must come first: it sets the due bytes and
 * the start time. ShowCopying stores the unit and file, then either prints a plain line when
 * redirected or asks RefreshProgress, which lets Show draw at most once per kRefresh. Show records
 * how many characters it left on screen in shownLength, which EndProgressLine uses to blank them.
 * bytesDone is atomic, and both Show and ShowCopySummary read it with relaxed ordering.
 */
#include "writer/progress.h"

#include <cstdio>

#include "platform/platform.h"
#include "text/size_text.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRefresh = std::chrono::milliseconds(100);

double Seconds(Clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

void Show(Progress* progress) {
  char line[512];
  int length = std::snprintf(line, sizeof line, "Copying to unit %s, file %s of %s",
                             FormatCount(progress->unit + 1).c_str(),
                             FormatCount(progress->fileNumber).c_str(),
                             FormatCount(progress->fileCount).c_str());
  const std::uint64_t done = progress->bytesDone.load(std::memory_order_relaxed);
  const Clock::time_point now = Clock::now();
  std::string detail = " \xE2\x80\x94 " + Bytes(done) + " of " + Bytes(progress->bytesDue);
  const double elapsed = Seconds(now - progress->started);
  // The rate waits for half a second and some bytes done, so an early tiny sample gives no wild
  // figure and the divisions below never divide by zero.
  if (elapsed >= 0.5 && done > 0) {
    const double rate = static_cast<double>(done) / elapsed;
    detail += ", " + Bytes(static_cast<std::uint64_t>(rate)) + "/s";
    if (progress->bytesDue > done) {
      const double left = static_cast<double>(progress->bytesDue - done) / rate;
      // The time left is rounded to the nearest second: 250 MB left at 100 MB/s is 2.5 s, shown as
      // "3 s".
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
    // The text holds only ASCII and the three-byte dash, so the lead byte alone gives each
    // character's length.
    cut += c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    ++characters;
  }
  text.resize(std::min(cut, text.size()));
  // Spaces blank what is left of a longer line shown before.
  const std::size_t shown = characters;
  // Widths are compared in characters, matching the spaces EndProgressLine prints.
  if (shown < progress->shownLength) text.append(progress->shownLength - shown, ' ');
  std::printf("%s\r", text.c_str());
  std::fflush(stdout);
  progress->shownLength = shown;
  progress->lastShown = now;
}

}  // namespace

void StartProgress(Progress* progress, std::uint64_t bytesDue) {
  progress->live = platform::StdoutIsTerminal();
  progress->bytesDue = bytesDue;
  progress->bytesDone.store(0);
  progress->started = Clock::now();
  // Dated one period back, so the first refresh draws at once.
  progress->lastShown = progress->started - kRefresh;
  progress->shownLength = 0;
}

void ShowCopying(Progress* progress, int unit, std::int64_t fileNumber, std::int32_t fileCount) {
  progress->unit = unit;
  progress->fileNumber = fileNumber;
  progress->fileCount = fileCount;
  // Without a terminal, the line carries no bytes or rate and is never refreshed; each file's line
  // overwrites the last through the carriage return.
  if (!progress->live) {
    std::printf("Copying to unit %s, file %s of %s\r", FormatCount(unit + 1).c_str(),
                FormatCount(fileNumber).c_str(), FormatCount(fileCount).c_str());
    return;
  }
  RefreshProgress(progress);
}

void RefreshProgress(Progress* progress) {
  // A fileNumber of zero means no file has been announced yet.
  if (!progress->live || progress->fileNumber == 0) return;
  if (Clock::now() - progress->lastShown < kRefresh) return;
  Show(progress);
}

void EndProgressLine(Progress* progress) {
  if (!progress->live || progress->shownLength == 0) return;
  // "%*s" with an empty string prints shownLength spaces between two carriage returns, leaving the
  // cursor at the start of a blank line.
  std::printf("\r%*s\r", static_cast<int>(progress->shownLength), "");
  progress->shownLength = 0;
}

void ShowCopySummary(const Progress& progress) {
  if (!progress.live) return;
  const double elapsed = Seconds(Clock::now() - progress.started);
  const std::uint64_t done = progress.bytesDone.load(std::memory_order_relaxed);
  std::string line = "Copied " + Bytes(done) + " in " +
                     Duration(std::chrono::seconds(static_cast<long long>(elapsed + 0.5)));
  // Guards the division when no time has passed.
  if (elapsed > 0) {
    line += " (" + Bytes(static_cast<std::uint64_t>(static_cast<double>(done) / elapsed)) + "/s)";
  }
  std::printf("%s\n", line.c_str());
}

std::string Bytes(std::uint64_t bytes) {
  static const char* const kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // Divides by 1,000 until below it or at EB: 1,500,000 gives 1500, then 1.5, so "1.5 MB".
  while (value >= 1000 && unit + 1 < std::size(kUnits)) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  // Counts below 1,000 are printed exactly, with no decimal.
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
  // Past an hour the seconds are dropped: 3,725 s gives "1 h 2 min".
  if (total < 60) {
    std::snprintf(text, sizeof text, "%lld s", total);
  } else if (total < 3600) {
    std::snprintf(text, sizeof text, "%lld min %lld s", total / 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld h %lld min", total / 3600, total % 3600 / 60);
  }
  return text;
}
