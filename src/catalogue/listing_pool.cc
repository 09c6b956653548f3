#include "catalogue/listing_pool.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace {

constexpr int kWaiting = 0;
constexpr int kListing = 1;
constexpr int kListed = 2;

// How far the listing may run ahead of the scan, in folders and in their entries: enough to keep
// the listers busy, little enough that the listings held at once stay a few megabytes.
constexpr std::size_t kMostFoldersAhead = 256;
constexpr std::size_t kMostEntriesAhead = std::size_t{1} << 16;

bool IsAbove(const std::shared_ptr<const Ancestry>& above, const platform::FileId& id) {
  for (const Ancestry* folder = above.get(); folder != nullptr; folder = folder->above.get()) {
    if (platform::SameFile(folder->id, id)) return true;
  }
  return false;
}

}  // namespace

ListingPool::ListingPool(int threads, platform::FileId skipped) : skipped_(skipped) {
  for (int i = 0; i < threads; ++i) {
    try {
      listers_.emplace_back([this](std::stop_token stop) { Run(stop); });
    } catch (const std::system_error&) {
      break;  // fewer listers, or none: the scan lists what they don't
    } catch (const std::bad_alloc&) {
      break;
    }
  }
}

ListingPool::~ListingPool() {
  for (std::jthread& lister : listers_) lister.request_stop();
  listers_.clear();  // joins them
  for (ListingTask* task : tasks_) delete task;
}

ListingTask* ListingPool::NewTask(std::string path, std::shared_ptr<const Ancestry> above) {
  auto task = std::make_unique<ListingTask>();
  task->path = std::move(path);
  task->above = std::move(above);
  std::lock_guard<std::mutex> lock(mutex_);
  task->slot = tasks_.size();
  tasks_.push_back(task.get());
  return task.release();
}

void ListingPool::FreeLocked(ListingTask* task) {
  tasks_[task->slot] = nullptr;
  delete task;
}

ListingTask* ListingPool::Add(std::string path) {
  return NewTask(std::move(path), nullptr);
}

void ListingPool::Await(ListingTask* task) {
  for (;;) {
    int expected = kWaiting;
    if (task->state.compare_exchange_strong(expected, kListing)) {
      List(task);
      return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    ListingTask* other = nullptr;
    if (task->state.load() != kListed) {
      // While a lister is at it, the scan lists the next folder waiting, rather than sleep.
      other = TakeLocked();
      if (other == nullptr) {
        awaited_ = task;
        listed_.wait(lock, [task] { return task->state.load() == kListed; });
        awaited_ = nullptr;
      }
    }
    if (other != nullptr) {
      lock.unlock();
      List(other);
      continue;
    }
    if (task->listedAhead) {
      --foldersAhead_;
      entriesAhead_ -= task->listing.items.size();
    }
    if (idle_ > 0 && !stack_.empty()) wanted_.notify_one();
    return;
  }
}

// The next folder to list ahead, marked as taken; null when there is none, or the listers are
// as far ahead as they may be.
ListingTask* ListingPool::TakeLocked() {
  while (!stack_.empty() && foldersAhead_ < kMostFoldersAhead &&
         entriesAhead_ < kMostEntriesAhead) {
    ListingTask* task = stack_.back();
    stack_.pop_back();
    task->queued = false;
    // Listed and scanned by the scan itself while it waited here.
    if (task->released) {
      FreeLocked(task);
      continue;
    }
    int expected = kWaiting;
    // The scan may have listed it itself already.
    if (!task->state.compare_exchange_strong(expected, kListing)) continue;
    task->listedAhead = true;
    ++foldersAhead_;
    return task;
  }
  return nullptr;
}

void ListingPool::Release(ListingTask* task) {
  task->path = std::string();
  task->above.reset();
  task->listing = platform::FolderListing{};
  task->children = std::vector<ListingTask*>();
  std::lock_guard<std::mutex> lock(mutex_);
  task->released = true;
  // One still on the stack goes when it is taken from there.
  if (!task->queued) FreeLocked(task);
}

void ListingPool::Run(std::stop_token stop) {
  for (;;) {
    ListingTask* task = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++idle_;
      const bool running = wanted_.wait(lock, stop, [this, &task] {
        task = TakeLocked();
        return task != nullptr;
      });
      --idle_;
      if (!running) return;
    }
    List(task);
  }
}

// Lists a folder and queues its sub-folders, the first of them on top, as the scan will want
// them next.
void ListingPool::List(ListingTask* task) {
  std::vector<ListingTask*> found;
  try {
    task->status = platform::ListFolder(task->path, &task->listing, &task->error);
    if (task->status == platform::ListStatus::kOk) {
      const platform::FolderListing& listing = task->listing;
      task->children.assign(listing.order.size(), nullptr);
      auto above = std::make_shared<const Ancestry>(Ancestry{listing.self, task->above});
      for (std::size_t i = 0; i < listing.order.size(); ++i) {
        const platform::FolderItem& item = listing.items[listing.order[i]];
        if (item.kind != platform::ItemKind::kFolder || platform::SameFile(item.id, skipped_) ||
            platform::SameFile(item.id, listing.self) || IsAbove(task->above, item.id)) {
          continue;
        }
        std::string path = task->path;
        path += platform::kPathSeparator;
        path += listing.ViewOf(item);
        task->children[i] = NewTask(std::move(path), above);
        found.push_back(task->children[i]);
      }
    }
  } catch (const std::bad_alloc&) {
    // The scan lists what has no task yet itself, and stops where its own memory runs out.
    task->status = platform::ListStatus::kOutOfMemory;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (task->listedAhead) entriesAhead_ += task->listing.items.size();
  task->state.store(kListed);
  try {
    stack_.insert(stack_.end(), found.rbegin(), found.rend());
    for (ListingTask* child : found) child->queued = true;
  } catch (const std::bad_alloc&) {
    // Not listed ahead, then: the scan lists them itself when it gets there.
  }
  // Only those waiting are woken: a wake-up costs as much as listing a small folder.
  if (awaited_ == task) listed_.notify_one();
  for (std::size_t i = 0; i < std::min<std::size_t>(idle_, found.size()); ++i) wanted_.notify_one();
}
