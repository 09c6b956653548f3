#include "writer/unit_copy.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "job/entries.h"
#include "job/links.h"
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
  const Catalogue& catalogue;
  const platform::Folder& destination;
  report::Meter* meter;
  const UnitDigests* digests;  // -m; null without
  std::vector<CopyResult> results;
  // For each later name of a file (job/links.h), the place of its first name, whose copy it
  // becomes a link of; kNone for the others. Empty where the unit holds no later name.
  std::vector<std::size_t> firstAt;
  std::size_t next = 0;         // the next file to take
  bool stop = false;            // a failure was found: nobody takes another file
  std::size_t awaited = kNone;  // the file the reporting thread sleeps until it is done
  int linksWaiting = 0;         // threads that wait for a first name's copy before they link
  std::mutex mutex;
  std::condition_variable changed;
  std::condition_variable copied;  // a file is done, for the threads that wait to link it
};

// A copy an earlier run made whole is read to hash it (-r -m): what the unit holds is what its
// manifest lists. Its bytes are kept ones, not copied: the progress is not told of them.
void HashKeptCopy(const platform::Folder& folder, const FileEntry& file, CopyResult* result) {
  platform::CopyOutcome& outcome = result->outcome;
  switch (
      platform::HashFileIn(folder, file.name, false, &result->digest, nullptr, &outcome.error)) {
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

// Where one thread works: the folder of the file it takes, and for a later name, the folder of
// the copy it links.
struct Places {
  UnitCursor target;
  UnitCursor linked;
};

void ClosePlaces(Places* places) {
  CloseUnit(&places->target);
  CloseUnit(&places->linked);
}

// The bytes a file adds to the copy's progress: none for a later name, which is only a link.
std::uint64_t BytesOf(const FileEntry& file) {
  return IsLaterName(file) ? 0 : file.size;
}

// Moves a cursor to the place of `folder` in the unit, opening the unit first where it has not.
bool Reach(const UnitCopy& copy, UnitCursor* cursor, const FolderEntry* folder,
           FolderFailure* failure) {
  if (cursor->unit.path.empty() &&
      OpenUnit(copy.destination, copy.unit, false, cursor, failure) != RESULT_NONE) {
    return false;
  }
  if (cursor->folder != folder) {
    if (MoveTo(cursor, folder->path, platform::CreateMode::kNone, nullptr, false, failure) !=
        RESULT_NONE) {
      return false;
    }
    cursor->folder = folder;
  }
  return true;
}

// Waits until the file taken as `index` (taken before, by this thread or another, which is at
// work on it) is done; its outcome then.
platform::CopyOutcome AwaitDone(UnitCopy* copy, std::size_t index) {
  std::unique_lock<std::mutex> lock(copy->mutex);
  ++copy->linksWaiting;
  copy->copied.wait(lock, [&] { return copy->results[index].done; });
  --copy->linksWaiting;
  return copy->results[index].outcome;
}

// Makes a later name a link of its first name's copy, once that is whole.
void LinkOne(UnitCopy* copy, Places* places, std::size_t index, CopyResult* result) {
  const FileEntry& file = *copy->files[index];
  const std::size_t firstIndex = copy->firstAt[index];
  const FileEntry& first = *copy->files[firstIndex];
  const platform::CopyOutcome firstOutcome = AwaitDone(copy, firstIndex);
  if (firstOutcome.status != platform::CopyStatus::kCopied) {
    // Never told: the first name's own failure comes before it in list order.
    result->outcome.status = platform::CopyStatus::kFailed;
    result->outcome.error = firstOutcome.error;
    return;
  }
  const UnitCursor* from = &places->target;
  if (first.folder != file.folder) {
    if (!Reach(*copy, &places->linked, first.folder, &result->failure)) {
      result->unreached = true;
      return;
    }
    from = &places->linked;
  }
  const platform::FileStamp scanned{file.size, ScannedId(copy->catalogue, file), file.direct,
                                    file.modified, file.changed};
  result->outcome = platform::LinkNewFile(FilePath(file), scanned, CursorFolder(*from), first.name,
                                          CursorFolder(places->target), file.name);
}

// Copies one file with the thread's own cursors over the unit's folders, or links a later name;
// a copy that an earlier run made whole (-r) only gets its source's mode and owner again where
// they differ.
void CopyOne(UnitCopy* copy, Places* places, std::size_t index, CopyResult* result) {
  const FileEntry& file = *copy->files[index];
  UnitCursor* cursor = &places->target;
  if (!Reach(*copy, cursor, file.folder, &result->failure)) {
    result->unreached = true;
    return;
  }
  const bool linked = !copy->firstAt.empty() && copy->firstAt[index] != kNone;
  if (file.resumed) {
    platform::CopyOutcome& outcome = result->outcome;
    // A link kept has its first copy's mode and owner, which that one is given.
    outcome.status =
        linked || platform::RestoreFileMetadata(FilePath(file), CursorFolder(*cursor), file.name,
                                                &outcome.loss, &outcome.error)
            ? platform::CopyStatus::kCopied
            : platform::CopyStatus::kFailed;
    // A link's digest is its first name's.
    if (!linked && outcome.status == platform::CopyStatus::kCopied && copy->digests != nullptr &&
        !copy->digests->listed) {
      HashKeptCopy(CursorFolder(*cursor), file, result);
    }
    return;
  }
  if (linked) {
    LinkOne(copy, places, index, result);
    return;
  }
  const platform::FileStamp scanned{file.size, ScannedId(copy->catalogue, file), file.direct,
                                    file.modified, file.changed};
  result->outcome =
      platform::CopyNewFile(FilePath(file), CursorFolder(*cursor), file.name, scanned,
                            &copy->meter->bytesDone, copy->digests ? &result->digest : nullptr);
}

// Copies the file taken as `index` and files what became of it, waking the reporting thread
// only where it waits for just this one, and the threads that wait to link a copy.
void CopyTaken(UnitCopy* copy, Places* places, std::size_t index) {
  CopyResult result;
  try {
    CopyOne(copy, places, index, &result);
  } catch (const std::bad_alloc&) {
    result.outcome.status = platform::CopyStatus::kOutOfMemory;
  }
  bool wake = false;
  bool wakeLinks = false;
  {
    std::lock_guard<std::mutex> lock(copy->mutex);
    result.done = true;
    copy->results[index] = std::move(result);
    wake = copy->awaited == index;
    wakeLinks = copy->linksWaiting > 0;
  }
  if (wake) copy->changed.notify_one();
  if (wakeLinks) copy->copied.notify_all();
}

// A worker: takes the next file in list order until there is none, or a failure stops them.
void Work(UnitCopy* copy) {
  Places places;
  for (;;) {
    std::size_t index = 0;
    {
      std::lock_guard<std::mutex> lock(copy->mutex);
      if (copy->stop || copy->next >= copy->files.size()) break;
      index = copy->next++;
    }
    CopyTaken(copy, &places, index);
  }
  ClosePlaces(&places);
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
  if (OpenUnit(copy->destination, copy->unit, false, &cursor) != RESULT_NONE) return kept;
  for (std::size_t i = from; i < copy->files.size(); ++i) {
    const CopyResult& result = copy->results[i];
    const FileEntry& file = *copy->files[i];
    if (!result.done || result.outcome.status != platform::CopyStatus::kCopied || file.resumed) {
      continue;
    }
    platform::SystemError error = 0;
    if (MoveTo(&cursor, file.folder->path, platform::CreateMode::kNone, nullptr) != RESULT_NONE) {
      continue;
    }
    if (platform::RemoveFileIn(CursorFolder(cursor), file.name, &error)) {
      copy->meter->bytesDone.fetch_sub(BytesOf(file), std::memory_order_relaxed);
    } else {
      kept.push_back(Kept{UnitPath(copy->destination.path, copy->unit, FilePath(file)), error});
    }
  }
  CloseUnit(&cursor);
  return kept;
}

ResultCode ReportFailedCopy(const UnitCopy& copy, std::size_t index, const CopyResult& result) {
  const FileEntry& file = *copy.files[index];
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
  // A link names itself and the copy it was to be another name of, both in the unit.
  std::string linked;
  if (!copy.firstAt.empty() && copy.firstAt[index] != kNone) {
    linked = UnitPath(copy.destination.path, copy.unit, FilePath(*copy.files[copy.firstAt[index]]));
    failed.event = report::Event::kLinkFailed;
    failed.path = target;
    failed.other = linked;
  }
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
const CopyResult& WaitFor(UnitCopy* copy, Places* places, std::size_t index, bool workersRun) {
  std::unique_lock<std::mutex> lock(copy->mutex);
  while (!copy->results[index].done) {
    const std::size_t next = copy->next;
    if (!copy->stop && next < copy->files.size() &&
        (!workersRun || copy->files[next]->size <= kHelpedSize)) {
      ++copy->next;
      lock.unlock();
      CopyTaken(copy, places, next);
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
bool CopyAgainAlone(UnitCopy* copy, Crew* crew, Places* places, std::size_t index) {
  crew->Stop();
  for (const Kept& copyLeft : TakeBack(copy, index + 1)) {
    report::TellFailure(report::Event::kNotRemoved, copyLeft.path, copyLeft.error);
  }
  for (std::size_t i = index; i < copy->files.size(); ++i) copy->results[i] = CopyResult{};
  copy->next = index + 1;
  CopyTaken(copy, places, index);
  return copy->results[index].outcome.status == platform::CopyStatus::kCopied;
}

// For each later name among `files` (a unit's, in list order), the place of its first name
// there; nothing where there is none.
std::vector<std::size_t> FirstNamesAt(const LinkGroups& links, std::span<FileEntry* const> files) {
  std::vector<std::size_t> firstAt;
  std::unordered_map<const FileEntry*, std::size_t> firsts;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileEntry& file = *files[i];
    if (HasLaterNames(file)) firsts.emplace(&file, i);
    if (!IsLaterName(file)) continue;
    // The planner puts a later name where its first name is, which comes before it.
    const auto first = firsts.find(&FirstNameOf(links, file));
    if (first == firsts.end()) continue;
    if (firstAt.empty()) firstAt.assign(files.size(), kNone);
    firstAt[i] = first->second;
  }
  return firstAt;
}

// Keeps the digest of file `index`; false, after saying so, where a SHA256SUMS the unit kept
// lists another: the source is no longer what the earlier run copied.
bool TakeDigest(const UnitCopy& copy, std::size_t index, UnitDigests* digests) {
  platform::Sha256Digest& kept = digests->digests[index];
  // A later name is a link of its first name's copy, which came before it.
  const bool linked = !copy.firstAt.empty() && copy.firstAt[index] != kNone;
  const platform::Sha256Digest digest =
      linked ? digests->digests[copy.firstAt[index]] : copy.results[index].digest;
  if (!digests->listed) {
    kept = digest;
    return true;
  }
  if ((copy.files[index]->resumed && !linked) || digest == kept) return true;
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

ResultCode CopyUnitFiles(int unit, std::span<FileEntry* const> files, const Catalogue& catalogue,
                         const platform::Folder& destination, report::Meter* meter,
                         std::int64_t* copied, UnitDigests* digests) {
  if (digests != nullptr) digests->digests.resize(files.size());
  UnitCopy copy{unit, files, catalogue, destination, meter, digests, {}, {},
                0,    false, kNone,     0,           {},    {},      {}};
  copy.results.resize(copy.files.size());
  copy.firstAt = FirstNamesAt(catalogue.links, files);
  // This thread's own cursors, closed however it leaves, after the workers are gone.
  Places places;
  const std::unique_ptr<Places, decltype(&ClosePlaces)> closer(&places, &ClosePlaces);
  Crew crew(&copy);
  ResultCode outcome = RESULT_NONE;
  for (std::size_t i = 0; i < copy.files.size(); ++i) {
    report::TellCounts(report::Event::kCopying, unit, *copied + 1, catalogue.fileCount);
    const CopyResult* result = &WaitFor(&copy, &places, i, !crew.empty());
    if (result->outcome.status == platform::CopyStatus::kFailed &&
        platform::IsOutOfSpace(result->outcome.error)) {
      if (CopyAgainAlone(&copy, &crew, &places, i)) crew.Start();
      result = &copy.results[i];
    }
    if (result->outcome.status != platform::CopyStatus::kCopied) {
      crew.Stop();
      const std::vector<Kept> kept = TakeBack(&copy, i + 1);
      outcome = ReportFailedCopy(copy, i, *result);
      // Left in the unit, which then holds more than the plan says.
      for (const Kept& copyLeft : kept) {
        report::TellFailure(report::Event::kNotRemoved, copyLeft.path, copyLeft.error);
      }
      break;
    }
    if (digests != nullptr && !TakeDigest(copy, i, digests)) {
      crew.Stop();
      for (const Kept& copyLeft : TakeBack(&copy, i + 1)) {
        report::TellFailure(report::Event::kNotRemoved, copyLeft.path, copyLeft.error);
      }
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
