#include "writer/read_ahead.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace {

// How far reading runs ahead of the work: enough files and bytes to keep the device busy, few
// enough that what was read ahead is still cached when its turn comes.
constexpr std::size_t kFilesAhead = 64;
constexpr std::uint64_t kBytesAhead = std::uint64_t{64} << 20;
constexpr std::uint64_t kAheadPerFile = std::uint64_t{8} << 20;

}  // namespace

ReadAhead::ReadAhead(const std::vector<std::uint64_t>& sizes,
                     std::function<bool(std::size_t, std::uint64_t)> start)
    : start_(std::move(start)), dropped_(sizes.size()), ends_(sizes.size() + 1) {
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    ends_[i + 1] = ends_[i] + std::min(sizes[i], kAheadPerFile);
  }
  try {
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
  } catch (const std::system_error&) {
    // Without the thread each file is only read when its turn comes.
  }
}

ReadAhead::~ReadAhead() {
  thread_.request_stop();
  Reached(dropped_.size());
}

void ReadAhead::Reached(std::size_t index) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    at_ = index;
  }
  moved_.notify_one();
}

void ReadAhead::Run(const std::stop_token& stop) {
  const std::size_t count = dropped_.size();
  for (std::size_t next = 0; next < count && !stop.stop_requested(); ++next) {
    std::size_t at = 0;
    {
      // Wait while the window is full; a file the work has passed is left to it.
      std::unique_lock<std::mutex> lock(mutex_);
      moved_.wait(lock, [&] {
        return next <= at_ ||
               (next < at_ + kFilesAhead && ends_[next + 1] - ends_[at_] <= kBytesAhead);
      });
      at = at_;
    }
    if (stop.stop_requested()) return;
    if (next < at) next = at;
    if (next >= count) return;
    try {
      if (start_(next, ends_[next + 1] - ends_[next])) {
        dropped_[next].store(true, std::memory_order_release);
      }
    } catch (const std::bad_alloc&) {
      return;  // only a hint: the work reads each file all the same
    }
  }
}
