#include "writer/unit_copy.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "job/entries.h"
#include "text/manifest_text.h"
#include "text/path_names.h"
#include "writer/unit_folders.h"

namespace {

// What became of one file's copy.
struct CopyResult {
  bool done = false;
  platform::CopyOutcome outcome;
  bool unreached = false;  // its folder in the unit could not be opened
  FolderFailure failure;
  platform::Sha256Digest digest;  // -m
  bool unread = false;            // a kept copy (-r -m) could not be read to hash it
};

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Files up to this size the reporting thread copies itself rather than wait: it then sleeps and
// wakes far less often, and is never long away from the progress line.
constexpr std::uint64_t kHelpedSize = std::uint64_t{1} << 20;

// The unit being copied: its files, who takes which next, and what became of each.
struct UnitCopy {
  int unit;
  std::span<FileEntry* const> files;
  const platform::Folder& destination;
  report::Meter* meter;
  const UnitDigests* digests;  // -m; null without
  std::vector<CopyResult> results;
  std::size_t next = 0;         // the next file to take
  bool stop = false;            // a failure was found: nobody takes another file
  std::size_t awaited = kNone;  // the file the reporting thread sleeps until it is done
  std::mutex mutex;
  std::condition_variable changed;
};

// A copy an earlier run made whole is read to hash it (-r -m): what the unit holds is what its
// manifest lists.
void HashKeptCopy(UnitCopy* copy, const platform::Folder& folder, const FileEntry& file,
                  CopyResult* result) {
  platform::CopyOutcome& outcome = result->outcome;
  switch (platform::HashFileIn(folder, file.name, false, &result->digest, &copy->meter->bytesDone,
                               &outcome.error)) {
    case platform::ReadStatus::kRead:
      return;
    case platform::ReadStatus::kOutOfMemory:
      outcome.status = platform::CopyStatus::kOutOfMemory;
      return;
    default:
      outcome.status = platform::CopyStatus::kFailed;
      result->unread = true;
      return;
  }
}

// Copies one file with the thread's own cursor over the unit's folders; one that an earlier
// run copied whole (-r) only gets its source's mode and owner again where they differ.
void CopyOne(UnitCopy* copy, UnitCursor* cursor, std::size_t index, CopyResult* result) {
  const FileEntry& file = *copy->files[index];
  if (cursor->unit.path.empty() &&
      OpenUnit(copy->destination, copy->unit, false, cursor, &result->failure) != RESULT_NONE) {
    result->unreached = true;
    return;
  }
  if (cursor->folder != file.folder) {
    if (MoveTo(cursor, file.folder->path, platform::CreateMode::kNone, nullptr, false,
               &result->failure) != RESULT_NONE) {
      result->unreached = true;
      return;
    }
    cursor->folder = file.folder;
  }
  if (file.resumed) {
    platform::CopyOutcome& outcome = result->outcome;
    outcome.status = platform::RestoreFileMetadata(FilePath(file), CursorFolder(*cursor), file.name,
                                                   &outcome.loss, &outcome.error)
                         ? platform::CopyStatus::kCopied
                         : platform::CopyStatus::kFailed;
    if (outcome.status == platform::CopyStatus::kCopied && copy->digests != nullptr &&
        !copy->digests->listed) {
      HashKeptCopy(copy, CursorFolder(*cursor), file, result);
    } else {
      copy->meter->bytesDone.fetch_add(file.size, std::memory_order_relaxed);
    }
    return;
  }
  const platform::FileStamp scanned{
      file.size, {file.device, file.inode, true}, file.direct, file.modified, file.changed};
  result->outcome =
      platform::CopyNewFile(FilePath(file), CursorFolder(*cursor), file.name, scanned,
                            &copy->meter->bytesDone, copy->digests ? &result->digest : nullptr);
}

// Copies the file taken as `index` and files what became of it, waking the reporting thread
// only where it waits for just this one.
void CopyTaken(UnitCopy* copy, UnitCursor* cursor, std::size_t index) {
  CopyResult result;
  try {
    CopyOne(copy, cursor, index, &result);
  } catch (const std::bad_alloc&) {
    result.outcome.status = platform::CopyStatus::kOutOfMemory;
  }
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(copy->mutex);
    result.done = true;
    copy->results[index] = std::move(result);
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

// Takes back the copies of files after a failure, which workers made while it happened.
void TakeBack(UnitCopy* copy, std::size_t from) {
  UnitCursor cursor;
  if (OpenUnit(copy->destination, copy->unit, false, &cursor) != RESULT_NONE) return;
  for (std::size_t i = from; i < copy->files.size(); ++i) {
    const CopyResult& result = copy->results[i];
    const FileEntry& file = *copy->files[i];
    if (!result.done || result.outcome.status != platform::CopyStatus::kCopied || file.resumed) {
      continue;
    }
    platform::SystemError error = 0;
    if (MoveTo(&cursor, file.folder->path, platform::CreateMode::kNone, nullptr) == RESULT_NONE &&
        platform::RemoveFileIn(CursorFolder(cursor), file.name, &error)) {
      copy->meter->bytesDone.fetch_sub(file.size, std::memory_order_relaxed);
    }
  }
  CloseUnit(&cursor);
}

ResultCode ReportFailedCopy(const UnitCopy& copy, const FileEntry& file, const CopyResult& result) {
  const platform::CopyOutcome& outcome = result.outcome;
  if (outcome.status == platform::CopyStatus::kOutOfMemory) return RESULT_OUT_OF_MEMORY;
  report::EndProgressLine();
  if (result.unreached) {
    ReportFolderFailure(result.failure);
    return result.failure.what == report::Event::kUnitNotOurs ? RESULT_UNIT_NOT_OURS
                                                              : RESULT_COPY_FAILED;
  }
  if (outcome.status == platform::CopyStatus::kInterrupted) {
    report::Tell(report::Event::kInterruptedCopying);
    return RESULT_COPY_FAILED;
  }
  const std::string source = FilePath(file);
  if (result.unread) {
    report::TellFailure(report::Event::kCopyNotRead,
                        UnitPath(copy.destination.path, copy.unit, source), outcome.error);
    return RESULT_COPY_FAILED;
  }
  // A file that grew could overflow its medium, so any change fails the run.
  if (outcome.status == platform::CopyStatus::kChanged) {
    report::Tell(report::Event::kChangedSinceScan, source);
  }
  report::Report failed;
  failed.event = report::Event::kCopyFailed;
  const std::string target = UnitPath(copy.destination.path, copy.unit, source);
  failed.path = source;
  failed.other = target;
  failed.withReason = outcome.status == platform::CopyStatus::kFailed;
  failed.error = outcome.error;
  report::Tell(failed);
  return RESULT_COPY_FAILED;
}

// The workers of a unit. However this thread leaves (a failure, or memory running out while it
// reports), they take no further file and are waited for.
class Crew {
 public:
  explicit Crew(UnitCopy* copy) : copy_(copy) { Start(); }
  ~Crew() { Stop(); }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  bool empty() const { return workers_.empty(); }

  // Sets the workers on the files from the next one on.
  void Start() {
    copy_->stop = false;
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(CopyWorkers()), copy_->files.size());
    workers_.reserve(count);
    // Where no thread can be had, this one does the work itself.
    for (std::size_t i = 0; i < count; ++i) {
      try {
        workers_.emplace_back(Work, copy_);
      } catch (const std::system_error&) {
        break;
      } catch (const std::bad_alloc&) {
        break;
      }
    }
  }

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
const CopyResult& WaitFor(UnitCopy* copy, UnitCursor* cursor, std::size_t index, bool workersRun) {
  std::unique_lock<std::mutex> lock(copy->mutex);
  while (!copy->results[index].done) {
    const std::size_t next = copy->next;
    if (!copy->stop && next < copy->files.size() &&
        (!workersRun || copy->files[next]->size <= kHelpedSize)) {
      ++copy->next;
      lock.unlock();
      CopyTaken(copy, cursor, next);
      report::Refresh();
      lock.lock();
      continue;
    }
    copy->awaited = index;
    copy->changed.wait_for(lock, std::chrono::milliseconds(100));
    copy->awaited = kNone;
    lock.unlock();
    report::Refresh();
    lock.lock();
  }
  return copy->results[index];
}

// After a copy failed for want of room, the copies made after it in list order may be what took
// that room: they are taken back and it is copied once more, alone, so that the file a full
// disk stops at, and the files left, are those of a copy in list order. True when it is copied
// now; the workers are to be started again after it.
bool CopyAgainAlone(UnitCopy* copy, Crew* crew, UnitCursor* cursor, std::size_t index) {
  crew->Stop();
  TakeBack(copy, index + 1);
  for (std::size_t i = index; i < copy->files.size(); ++i) copy->results[i] = CopyResult{};
  copy->next = index + 1;
  CopyTaken(copy, cursor, index);
  return copy->results[index].outcome.status == platform::CopyStatus::kCopied;
}

// Keeps the digest of file `index`; false, after saying so, where a SHA256SUMS the unit kept
// lists another: the source is no longer what the earlier run copied.
bool TakeDigest(const UnitCopy& copy, std::size_t index, UnitDigests* digests) {
  platform::Sha256Digest& kept = digests->digests[index];
  const CopyResult& result = copy.results[index];
  if (!digests->listed) {
    kept = result.digest;
    return true;
  }
  if (copy.files[index]->resumed || result.digest == kept) return true;
  report::EndProgressLine();
  report::Tell(report::Event::kManifestDiffers,
               JoinPath(UnitFolderPath(copy.destination.path, copy.unit), kChecksumsName));
  return false;
}

}  // namespace

int CopyWorkers() {
  const unsigned processors = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(processors, 2u, 8u));
}

ResultCode CopyUnitFiles(int unit, std::span<FileEntry* const> files,
                         const platform::Folder& destination, std::int32_t fileCount,
                         report::Meter* meter, std::int64_t* copied, UnitDigests* digests) {
  if (digests != nullptr) digests->digests.resize(files.size());
  UnitCopy copy{unit, files, destination, meter, digests, {}, 0, false, kNone, {}, {}};
  copy.results.resize(copy.files.size());
  // This thread's own cursor, closed however it leaves, after the workers are gone.
  UnitCursor cursor;
  const std::unique_ptr<UnitCursor, decltype(&CloseUnit)> closer(&cursor, &CloseUnit);
  Crew crew(&copy);
  ResultCode outcome = RESULT_NONE;
  for (std::size_t i = 0; i < copy.files.size(); ++i) {
    report::TellCounts(report::Event::kCopying, unit, *copied + 1, fileCount);
    const CopyResult* result = &WaitFor(&copy, &cursor, i, !crew.empty());
    if (result->outcome.status == platform::CopyStatus::kFailed &&
        platform::IsOutOfSpace(result->outcome.error)) {
      if (CopyAgainAlone(&copy, &crew, &cursor, i)) crew.Start();
      result = &copy.results[i];
    }
    if (result->outcome.status != platform::CopyStatus::kCopied) {
      crew.Stop();
      TakeBack(&copy, i + 1);
      outcome = ReportFailedCopy(copy, *copy.files[i], *result);
      break;
    }
    if (digests != nullptr && !TakeDigest(copy, i, digests)) {
      crew.Stop();
      TakeBack(&copy, i + 1);
      outcome = RESULT_RESUME_CONFLICT;
      break;
    }
    if (result->outcome.loss.error != 0) {
      report::EndProgressLine();
      report::MetadataLost(UnitPath(destination.path, unit, FilePath(*copy.files[i])),
                           result->outcome.loss.error);
    }
    ++*copied;
  }
  return outcome;
}
