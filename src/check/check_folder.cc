#include "check/check_folder.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "check/folder_contents.h"
#include "platform/platform.h"
#include "report/report.h"
#include "writer/read_ahead.h"

namespace {

// Two threads read and hash while this one reports: a disc gives more to two readers, and
// SHA-256 keeps a processor busy on its own.
constexpr int kReaders = 2;

// What became of one listed file.
struct FileCheck {
  bool done = false;
  platform::ReadStatus status = platform::ReadStatus::kFailed;
  platform::Sha256Digest digest;
  platform::SystemError error = 0;
};

// The listed files being read: who takes which next, and what each came to.
struct Reading {
  const platform::Folder& folder;
  const std::vector<ListedFile>& listed;
  ReadAhead& readAhead;
  report::Meter& meter;
  std::vector<FileCheck> results;  // REQUIRES mutex
  std::size_t next = 0;            // REQUIRES mutex: the next file to take
  bool stop = false;               // REQUIRES mutex: nobody takes another file
  std::mutex mutex;
  std::condition_variable changed;
};

void ReadOne(Reading* reading, std::size_t index) {
  FileCheck result;
  try {
    std::string name = reading->listed[index].path;
    std::replace(name.begin(), name.end(), '/', platform::kPathSeparator);
    result.status = platform::HashFileIn(reading->folder, name, !reading->readAhead.Dropped(index),
                                         &result.digest, &reading->meter.bytesDone, &result.error);
  } catch (const std::bad_alloc&) {
    result.status = platform::ReadStatus::kOutOfMemory;
  }
  {
    std::lock_guard<std::mutex> lock(reading->mutex);
    result.done = true;
    reading->results[index] = result;
  }
  reading->changed.notify_all();
}

// Takes the next file; false when there is none, or the reading stops.
bool Take(Reading* reading, std::size_t* index) {
  std::lock_guard<std::mutex> lock(reading->mutex);
  if (reading->stop || reading->next >= reading->listed.size()) return false;
  *index = reading->next++;
  reading->readAhead.Reached(*index);
  return true;
}

void Read(Reading* reading) {
  for (std::size_t index = 0; Take(reading, &index);) ReadOne(reading, index);
}

// The readers; however the reporting thread leaves, they take no further file and are waited
// for.
class Readers {
 public:
  explicit Readers(Reading* reading) : reading_(reading) {
    for (int i = 0; i < kReaders; ++i) {
      try {
        threads_.emplace_back(Read, reading);
      } catch (const std::system_error&) {
        break;  // this thread reads what they don't
      }
    }
  }
  ~Readers() {
    {
      std::lock_guard<std::mutex> lock(reading_->mutex);
      reading_->stop = true;
    }
    threads_.clear();
  }
  Readers(const Readers&) = delete;
  Readers& operator=(const Readers&) = delete;

  bool empty() const { return threads_.empty(); }

 private:
  Reading* reading_;
  std::vector<std::jthread> threads_;
};

// Waits for file `index`, refreshing the progress meanwhile; reads it itself where there are no
// readers.
FileCheck WaitFor(Reading* reading, std::size_t index, bool readers) {
  std::size_t taken = 0;
  if (!readers && Take(reading, &taken)) ReadOne(reading, taken);
  std::unique_lock<std::mutex> lock(reading->mutex);
  while (!reading->results[index].done) {
    reading->changed.wait_for(lock, std::chrono::milliseconds(100));
    lock.unlock();
    report::Refresh();
    lock.lock();
  }
  return reading->results[index];
}

// The counts of a check, in the order the summary tells them.
struct Counts {
  std::int64_t same = 0;
  std::int64_t changed = 0;
  std::int64_t missing = 0;
  std::int64_t unreadable = 0;
  std::int64_t added = 0;
};

// Says what became of one listed file and counts it; false when memory ran out.
bool Tell(const platform::Folder& folder, const ListedFile& listed, const FileCheck& result,
          Counts* counts) {
  const std::string shown = ShownPath(folder.path, listed.path);
  switch (result.status) {
    case platform::ReadStatus::kRead:
      if (result.digest == listed.digest) {
        ++counts->same;
        return true;
      }
      report::EndProgressLine();
      report::Tell(report::Event::kCheckChanged, shown);
      ++counts->changed;
      return true;
    case platform::ReadStatus::kNotAFile:
      report::EndProgressLine();
      report::Tell(report::Event::kCheckNotAFile, shown);
      ++counts->changed;
      return true;
    case platform::ReadStatus::kMissing:
      report::EndProgressLine();
      report::Tell(report::Event::kCheckMissing, shown);
      ++counts->missing;
      return true;
    case platform::ReadStatus::kFailed:
      report::EndProgressLine();
      report::TellFailure(report::Event::kCheckUnreadable, shown, result.error);
      ++counts->unreadable;
      return true;
    case platform::ReadStatus::kOutOfMemory:
      break;
  }
  return false;
}

// Reads and tells every listed file in the manifest's order. Returns 0, 5, or 24 when the run
// was interrupted.
ResultCode ReadListed(const platform::Folder& folder, const std::vector<ListedFile>& listed,
                      const Present& present, Counts* counts) {
  std::vector<std::uint64_t> sizes(listed.size(), 0);
  report::Meter meter;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const auto found = present.find(listed[i].path);
    if (found != present.end() && found->second > 0) {
      sizes[i] = static_cast<std::uint64_t>(found->second);
      meter.bytesDue += sizes[i];
    }
  }
  meter.started = std::chrono::steady_clock::now();
  ReadAhead readAhead(sizes, [&](std::size_t index, std::uint64_t length) {
    return platform::StartReading(ShownPath(folder.path, listed[index].path), length, true);
  });
  Reading reading{folder, listed, readAhead, meter, std::vector<FileCheck>(listed.size()),
                  0,      false,  {},        {}};
  report::Follow(&meter);
  ResultCode result = RESULT_NONE;
  {
    Readers readers(&reading);
    for (std::size_t i = 0; i < listed.size() && result == RESULT_NONE; ++i) {
      report::TellCounts(report::Event::kChecking, static_cast<std::int64_t>(i + 1),
                         static_cast<std::int64_t>(listed.size()));
      if (platform::Interrupted()) {
        report::EndProgressLine();
        report::Tell(report::Event::kInterruptedChecking);
        result = RESULT_CHECK_UNREADABLE;
      } else if (!Tell(folder, listed[i], WaitFor(&reading, i, !readers.empty()), counts)) {
        result = RESULT_OUT_OF_MEMORY;
      }
    }
  }
  report::EndProgressLine();
  report::Follow(nullptr);
  return result;
}

// Names every file and other entry the folder holds that the manifest does not list.
void TellAdded(const platform::Folder& folder, const std::vector<ListedFile>& listed,
               const Present& present, Counts* counts) {
  std::unordered_set<std::string> listedPaths;
  for (const ListedFile& file : listed) listedPaths.insert(file.path);
  std::vector<std::string> added;
  for (const auto& [path, size] : present) {
    if (listedPaths.count(path) == 0) added.push_back(path);
  }
  std::sort(added.begin(), added.end());
  for (const std::string& path : added) {
    report::Tell(report::Event::kCheckAdded, ShownPath(folder.path, path));
  }
  counts->added = static_cast<std::int64_t>(added.size());
}

}  // namespace

ResultCode CheckFolder(const Settings& settings) {
  report::Tell(report::Event::kCheckingFolder, settings.source);
  platform::Folder folder;
  platform::SystemError error = 0;
  if (!platform::OpenFolderToRead(settings.source, &folder, &error)) {
    report::TellFailure(report::Event::kManifestNotRead, settings.source, error);
    return RESULT_CHECK_NO_MANIFEST;
  }
  std::vector<ListedFile> listed;
  Present present;
  Counts counts;
  ResultCode result = ReadListedFiles(folder, &listed);
  if (result == RESULT_NONE) {
    ListPresent(folder, &present);
    result = ReadListed(folder, listed, present, &counts);
  }
  if (result == RESULT_NONE) TellAdded(folder, listed, present, &counts);
  platform::CloseFolder(&folder);
  if (result != RESULT_NONE) return result;
  report::TellCounts(report::Event::kCheckSummary, static_cast<std::int64_t>(listed.size()),
                     counts.same, counts.changed, counts.missing, counts.unreadable, counts.added);
  if (counts.unreadable > 0) return RESULT_CHECK_UNREADABLE;
  return counts.changed + counts.missing + counts.added > 0 ? RESULT_CHECK_DIFFERS : RESULT_NONE;
}
