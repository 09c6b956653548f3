// The copy progress line. Redirected, it is one line a file, "Copying to unit 2, file 7 of
// 1,500", ended by a carriage return. On a terminal it also says how many bytes are done and
// due, the rate and the time left, is refreshed at most ten times a second (also while a large
// file is copied), never wraps, and is blanked before any other line.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

struct Progress {
  bool live = false;  // standard output is a terminal
  std::uint64_t bytesDue = 0;
  std::atomic<std::uint64_t> bytesDone{0};
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point lastShown;
  int unit = 0;
  std::int64_t fileNumber = 0;
  std::int32_t fileCount = 0;
  std::size_t shownLength = 0;  // of the live line on the screen, 0 when none is
};

// Gets the progress ready for a copy of `bytesDue` bytes.
void StartProgress(Progress* progress, std::uint64_t bytesDue);

// Shows that file `fileNumber` of `fileCount` is being copied to unit `unit` (an index).
void ShowCopying(Progress* progress, int unit, std::int64_t fileNumber, std::int32_t fileCount);

// On a terminal, shows the line again with the bytes done so far, if a tenth of a second has
// passed since it was last shown.
void RefreshProgress(Progress* progress);

// Blanks the live line, so that the next line printed starts on a clean one.
void EndProgressLine(Progress* progress);

// On a terminal, says how much was copied in how long, after a successful copy.
void ShowCopySummary(const Progress& progress);

// "1.2 GB", "45 MB", "512 B": a byte count in decimal units, one decimal.
std::string Bytes(std::uint64_t bytes);

// "2 min 31 s", "3 h 4 min", "9 s".
std::string Duration(std::chrono::seconds duration);
