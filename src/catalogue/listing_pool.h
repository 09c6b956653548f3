// Folders listed ahead of the scan by a few threads: the scan still takes every listing in its
// own order, depth first, so what it builds is the same whatever the timing, while the system
// calls of the listings (one per entry) run side by side.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

// The folders above one being listed, for telling a loop.
struct Ancestry {
  platform::FileId id;
  std::shared_ptr<const Ancestry> above;
};

struct ListingTask {
  std::string path;
  std::shared_ptr<const Ancestry> above;  // the folders above this one
  std::atomic<int> state{0};              // waiting, being listed, or listed
  bool listedAhead = false;               // by a lister, not by the scan itself
  platform::ListStatus status = platform::ListStatus::kOk;
  platform::SystemError error = 0;
  platform::FolderListing listing;
  // Each entry of the listing, as listing.order has them: its own task where it is a folder
  // listed ahead, null where it is not (a loop, the destination, or not a folder).
  std::vector<ListingTask*> children;
  // The pool's own, under its lock: the task's place in its list of tasks, whether it is on the
  // stack of those to list ahead, and whether the scan is done with it.
  std::size_t slot = 0;
  bool queued = false;
  bool released = false;
};

class ListingPool {
 public:
  // Starts `threads` listers (fewer, or none, where threads can't be had) that leave `skipped`
  // (the destination) unlisted.
  ListingPool(int threads, platform::FileId skipped);
  ~ListingPool();
  ListingPool(const ListingPool&) = delete;
  ListingPool& operator=(const ListingPool&) = delete;

  // A task for the top folder; its sub-folders get theirs as it is listed.
  ListingTask* Add(std::string path);

  // Returns once the task is listed: by this thread, where no lister has taken it yet.
  void Await(ListingTask* task);

  // Frees the task, once the scan is done with it and every folder below it: a tree of many
  // folders would otherwise hold one for each until the scan ends.
  void Release(ListingTask* task);

 private:
  void Run(std::stop_token stop);
  void List(ListingTask* task);
  ListingTask* TakeLocked();
  ListingTask* NewTask(std::string path, std::shared_ptr<const Ancestry> above);
  void FreeLocked(ListingTask* task);

  platform::FileId skipped_;
  std::mutex mutex_;
  std::condition_variable_any wanted_;  // a task waits, and the listers are not too far ahead
  std::condition_variable listed_;      // a task was listed
  std::vector<ListingTask*> stack_;     // the next to take is the last
  std::size_t foldersAhead_ = 0;        // listed ahead, not yet taken by the scan
  std::size_t entriesAhead_ = 0;        // and the entries of those
  std::size_t idle_ = 0;                // listers waiting for a folder to list
  ListingTask* awaited_ = nullptr;      // what the scan sleeps until it is listed
  // Every task not yet freed, in the order they were made; null where one was.
  std::vector<ListingTask*> tasks_;
  std::vector<std::jthread> listers_;
};
