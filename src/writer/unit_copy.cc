#include "writer/unit_copy.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "catalogue/scan.h"
#include "text/escape.h"
#include "text/reason.h"
#include "writer/copy_units.h"
#include "writer/unit_folders.h"

namespace {

// What became of one file's copy.
struct Slot {
  bool done = false;
  platform::CopyOutcome outcome;
  bool unreached = false;  // its folder in the unit could not be opened
  FolderFailure failure;
};

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Files up to this size the reporting thread copies itself rather than wait: it then sleeps and
// wakes far less often, and is never long away from the progress line.
constexpr std::uint64_t kHelpedSize = std::uint64_t{1} << 20;

// The unit being copied: its files, who takes which next, and what became of each.
struct UnitCopy {
  const Job& job;
  std::span<FileEntry* const> files;
  const platform::Folder& destination;
  Progress* progress;
  std::vector<Slot> slots;
  std::size_t next = 0;         // the next file to take
  bool stop = false;            // a failure was found: nobody takes another file
  std::size_t awaited = kNone;  // the file the reporting thread sleeps until it is done
  std::mutex mutex;
  std::condition_variable changed;
};

// Copies one file with the thread's own cursor over the unit's folders.
void CopyOne(UnitCopy* copy, UnitCursor* cursor, std::size_t index, Slot* slot) {
  const FileEntry& file = *copy->files[index];
  if (file.resumed) {  // copied whole by an earlier run
    slot->outcome.status = platform::CopyStatus::kCopied;
    copy->progress->bytesDone.fetch_add(file.size, std::memory_order_relaxed);
    return;
  }
  if (cursor->unit.path.empty() && OpenUnit(copy->job, copy->destination, copy->job.currentUnit,
                                            false, cursor, &slot->failure) != RESULT_NONE) {
    slot->unreached = true;
    return;
  }
  if (cursor->folder != file.folder) {
    if (MoveTo(cursor, file.folder->path, platform::CreateMode::kNone, nullptr, false,
               &slot->failure) != RESULT_NONE) {
      slot->unreached = true;
      return;
    }
    cursor->folder = file.folder;
  }
  const platform::FileStamp scanned{
      file.size, {file.device, file.inode, true}, file.direct, file.modified};
  slot->outcome = platform::CopyNewFile(FilePath(file), CursorFolder(*cursor), file.name, scanned,
                                        &copy->progress->bytesDone);
}

// Copies the file taken as `index` and files what became of it, waking the reporting thread
// only where it waits for just this one.
void CopyTaken(UnitCopy* copy, UnitCursor* cursor, std::size_t index) {
  Slot slot;
  try {
    CopyOne(copy, cursor, index, &slot);
  } catch (const std::bad_alloc&) {
    slot.outcome.status = platform::CopyStatus::kOutOfMemory;
  }
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(copy->mutex);
    slot.done = true;
    copy->slots[index] = std::move(slot);
    wake = copy->awaited == index;
  }
  if (wake) copy->changed.notify_one();
}

// A worker: takes the next file in list order until there is none, or a failure stops them.
void Work(UnitCopy* copy) {
  UnitCursor cursor;
  for (;;) {
    std::size_t index = 0;
    {
      std::lock_guard<std::mutex> lock(copy->mutex);
      if (copy->stop || copy->next >= copy->files.size()) break;
      index = copy->next++;
    }
    CopyTaken(copy, &cursor, index);
  }
  CloseUnit(&cursor);
}

// A copy that a failure could not take back, and why.
struct Kept {
  std::string path;
  platform::SystemError error = 0;
};

// Takes back the copies of files after a failure, which workers made while it happened, and
// returns those it could not.
std::vector<Kept> TakeBack(UnitCopy* copy, std::size_t from) {
  std::vector<Kept> kept;
  UnitCursor cursor;
  if (OpenUnit(copy->job, copy->destination, copy->job.currentUnit, false, &cursor) !=
      RESULT_NONE) {
    return kept;
  }
  for (std::size_t i = from; i < copy->files.size(); ++i) {
    const Slot& slot = copy->slots[i];
    const FileEntry& file = *copy->files[i];
    if (!slot.done || slot.outcome.status != platform::CopyStatus::kCopied || file.resumed) {
      continue;
    }
    platform::SystemError error = 0;
    if (MoveTo(&cursor, file.folder->path, platform::CreateMode::kNone, nullptr) == RESULT_NONE &&
        !platform::RemoveFileIn(CursorFolder(cursor), file.name, &error)) {
      kept.push_back(Kept{UnitPath(copy->job, copy->job.currentUnit, FilePath(file)), error});
    }
  }
  CloseUnit(&cursor);
  return kept;
}

ResultCode ReportFailedCopy(const Job& job, Progress* progress, const FileEntry& file,
                            const Slot& slot) {
  const platform::CopyOutcome& outcome = slot.outcome;
  if (outcome.status == platform::CopyStatus::kOutOfMemory) return RESULT_OUT_OF_MEMORY;
  EndProgressLine(progress);
  if (slot.unreached) {
    ReportFolderFailure(slot.failure);
    return RESULT_COPY_FAILED;
  }
  if (outcome.status == platform::CopyStatus::kInterrupted) {
    std::printf("\nInterrupted by the user\n");
    return RESULT_COPY_FAILED;
  }
  const std::string source = FilePath(file);
  // A file that grew could overflow its medium, so any change fails the run.
  if (outcome.status == platform::CopyStatus::kChanged) {
    std::printf("\"%s\" changed since the scan\n", Shown(source).c_str());
  }
  std::printf("\nFailed to copy \"%s\"\n            to \"%s\"\n", Shown(source).c_str(),
              Shown(UnitPath(job, job.currentUnit, source)).c_str());
  if (outcome.status == platform::CopyStatus::kFailed) PrintReason(outcome.error);
  return RESULT_COPY_FAILED;
}

// The workers of a unit. However this thread leaves (a failure, or memory running out while it
// reports), they take no further file and are waited for.
class Crew {
 public:
  explicit Crew(UnitCopy* copy) : copy_(copy) {
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(CopyWorkers()), copy->files.size());
    workers_.reserve(count);
    // Where no thread can be had, this one does the work itself.
    for (std::size_t i = 0; i < count; ++i) {
      try {
        workers_.emplace_back(Work, copy);
      } catch (const std::system_error&) {
        break;
      } catch (const std::bad_alloc&) {
        break;
      }
    }
  }
  ~Crew() { Stop(); }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  bool empty() const { return workers_.empty(); }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(copy_->mutex);
      copy_->stop = true;
    }
    workers_.clear();  // each joins
  }

 private:
  UnitCopy* copy_;
  std::vector<std::jthread> workers_;
};

// Waits until file `index` is done, refreshing the progress meanwhile; copies the next files
// itself where they are small, or where there are no workers.
const Slot& WaitFor(UnitCopy* copy, UnitCursor* cursor, std::size_t index, bool workersRun) {
  std::unique_lock<std::mutex> lock(copy->mutex);
  while (!copy->slots[index].done) {
    const std::size_t next = copy->next;
    if (!copy->stop && next < copy->files.size() &&
        (!workersRun || copy->files[next]->size <= kHelpedSize)) {
      ++copy->next;
      lock.unlock();
      CopyTaken(copy, cursor, next);
      RefreshProgress(copy->progress);
      lock.lock();
      continue;
    }
    copy->awaited = index;
    copy->changed.wait_for(lock, std::chrono::milliseconds(100));
    copy->awaited = kNone;
    lock.unlock();
    RefreshProgress(copy->progress);
    lock.lock();
  }
  return copy->slots[index];
}

}  // namespace

int CopyWorkers() {
  const unsigned processors = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(processors, 2u, 8u));
}

ResultCode CopyUnitFiles(Job* job, const UnitOrder& order, const platform::Folder& destination,
                         Progress* progress, std::int64_t* copied) {
  UnitCopy copy{
      *job, FilesOfUnit(order, job->currentUnit), destination, progress, {}, 0, false, kNone, {},
      {}};
  copy.slots.resize(copy.files.size());
  // This thread's own cursor, closed however it leaves, after the workers are gone.
  UnitCursor cursor;
  const std::unique_ptr<UnitCursor, decltype(&CloseUnit)> closer(&cursor, &CloseUnit);
  Crew crew(&copy);
  ResultCode result = RESULT_NONE;
  for (std::size_t i = 0; i < copy.files.size(); ++i) {
    ShowCopying(progress, job->currentUnit, *copied + 1, job->fileCount);
    const Slot& slot = WaitFor(&copy, &cursor, i, !crew.empty());
    if (slot.outcome.status != platform::CopyStatus::kCopied) {
      crew.Stop();
      const std::vector<Kept> kept = TakeBack(&copy, i + 1);
      result = ReportFailedCopy(*job, progress, *copy.files[i], slot);
      // Left in the unit, which is then more than the plan says.
      for (const Kept& copyLeft : kept) {
        std::printf("Couldn't remove \"%s\"\n", Shown(copyLeft.path).c_str());
        PrintReason(copyLeft.error);
      }
      break;
    }
    if (slot.outcome.loss.error != 0) {
      EndProgressLine(progress);
      NoteMetadataLoss(job, UnitPath(*job, job->currentUnit, FilePath(*copy.files[i])),
                       slot.outcome.loss.error);
    }
    ++*copied;
  }
  return result;
}
