// Reading files ahead of their turn, on a thread of its own, for -v and -c: filling the cache
// from the device costs as much processor time as working on what was read, and one small file
// after another would each wait for the device.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

class ReadAhead {
 public:
  // Reads ahead of the files 0 to sizes.size() - 1, of `sizes` bytes: `start(index, length)`
  // starts reading at most `length` bytes of file `index`, and is true where it dropped the
  // file's cached pages first. It runs on the thread of its own, and may throw
  // std::bad_alloc, which ends the reading ahead.
  ReadAhead(const std::vector<std::uint64_t>& sizes,
            std::function<bool(std::size_t index, std::uint64_t length)> start);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The work has come to file `index`: what lies before it is no longer read ahead.
  void Reached(std::size_t index);

  // True when file `index`'s cached pages were dropped ahead of it.
  bool Dropped(std::size_t index) const { return dropped_[index].load(std::memory_order_acquire); }

 private:
  void Run(const std::stop_token& stop);

  std::function<bool(std::size_t, std::uint64_t)> start_;
  std::vector<std::atomic<bool>> dropped_;
  std::vector<std::uint64_t> ends_;  // the bytes read ahead of the files before each
  // Where the work has come to. A lock and a condition rather than the atomic's own wait, which
  // MinGW's library builds from a pool of waiters shared by every address (it has no futex).
  std::mutex mutex_;
  std::condition_variable moved_;
  std::size_t at_ = 0;  // guarded by mutex_
  std::jthread thread_;
};
