#include "writer/verify.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <span>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "job/entries.h"
#include "job/links.h"
#include "platform/platform.h"
#include "report/report.h"

namespace {

// How far reading back runs ahead of comparing: enough files and bytes to keep the device
// busy, few enough that what was read ahead is still cached when its turn comes.
constexpr std::size_t kFilesAhead = 64;
constexpr std::uint64_t kBytesAhead = std::uint64_t{64} << 20;
constexpr std::uint64_t kAheadPerFile = std::uint64_t{8} << 20;

// Reading a unit's copies back ahead of their comparison, on a thread of its own: filling the
// cache from the device costs as much processor time as comparing, and one small file after
// another would each wait for the device.
class ReadAhead {
 public:
  ReadAhead(const std::string& unitPath, std::span<FileEntry* const> files)
      : unitPath_(unitPath), files_(files), dropped_(files.size()), ends_(files.size() + 1) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      // A later name of a file is checked as a link, not read.
      ends_[i + 1] =
          ends_[i] + (IsLaterName(*files[i]) ? 0 : std::min(files[i]->size, kAheadPerFile));
    }
    try {
      thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
    } catch (const std::system_error&) {
      // Without the thread each copy is only read when its turn comes.
    }
  }
  ~ReadAhead() {
    thread_.request_stop();
    Reached(files_.size());
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The comparison has come to file `index`.
  void Reached(std::size_t index) {
    at_.store(index, std::memory_order_release);
    at_.notify_one();
  }

  // True when file `index`'s cached pages were dropped ahead of it.
  bool Dropped(std::size_t index) const { return dropped_[index].load(std::memory_order_acquire); }

 private:
  void Run(const std::stop_token& stop) {
    for (std::size_t next = 0; next < files_.size() && !stop.stop_requested(); ++next) {
      std::size_t at = at_.load(std::memory_order_acquire);
      // Wait while the window is full; a file the comparison has reached is left to it.
      while (next > at && (next >= at + kFilesAhead || ends_[next + 1] - ends_[at] > kBytesAhead)) {
        at_.wait(at, std::memory_order_acquire);
        at = at_.load(std::memory_order_acquire);
      }
      if (stop.stop_requested()) return;
      if (next < at) next = at;
      if (next >= files_.size()) return;
      if (IsLaterName(*files_[next])) continue;
      try {
        const std::string source = FilePath(*files_[next]);
        if (platform::StartReadBack(source, PlaceInUnit(unitPath_, source),
                                    ends_[next + 1] - ends_[next])) {
          dropped_[next].store(true, std::memory_order_release);
        }
      } catch (const std::bad_alloc&) {
        return;  // only a hint: the comparison reads the copy all the same
      }
    }
  }

  const std::string unitPath_;
  std::span<FileEntry* const> files_;
  std::vector<std::atomic<bool>> dropped_;
  std::vector<std::uint64_t> ends_;  // the bytes read ahead of the files before each
  std::atomic<std::size_t> at_{0};
  std::jthread thread_;
};

// Checks that a later name of a file is a link of its first name's copy: the same file, which
// was read back as that one.
ResultCode VerifyLink(const UnitCursor& cursor, const FileEntry& file, const FileEntry& first,
                      const platform::FileId& firstCopy) {
  const std::string place = PlaceInUnit(cursor.unitPath, FilePath(file));
  platform::FileId id;
  platform::SystemError error = 0;
  if (!platform::IdentityOf(CursorFolder(cursor), file.name, &id, &error)) {
    report::EndProgressLine();
    report::TellFailure(report::Event::kNotVerified, place, error);
    return RESULT_NOT_VERIFIED;
  }
  if (platform::SameFile(id, firstCopy)) return RESULT_NONE;
  report::EndProgressLine();
  report::Tell(report::Event::kNotALink, place, PlaceInUnit(cursor.unitPath, FilePath(first)));
  return RESULT_VERIFY_MISMATCH;
}

ResultCode VerifyCopyOf(const UnitCursor& cursor, const FileEntry& file, bool dropped) {
  const std::string source = FilePath(file);
  platform::SystemError error = 0;
  switch (platform::VerifyCopy(source, CursorFolder(cursor), file.name, dropped, &error)) {
    case platform::VerifyStatus::kSame:
      return RESULT_NONE;
    case platform::VerifyStatus::kOutOfMemory:
      return RESULT_OUT_OF_MEMORY;
    case platform::VerifyStatus::kDiffers:
      report::EndProgressLine();
      report::Tell(report::Event::kDiffersAfterWriting, PlaceInUnit(cursor.unitPath, source));
      return RESULT_VERIFY_MISMATCH;
    case platform::VerifyStatus::kFailed:
      break;
  }
  report::EndProgressLine();
  report::TellFailure(report::Event::kNotVerified, PlaceInUnit(cursor.unitPath, source), error);
  return RESULT_NOT_VERIFIED;
}

}  // namespace

ResultCode VerifyUnit(int unit, std::span<FileEntry* const> files, const LinkGroups& links,
                      std::int32_t fileCount, UnitCursor* cursor, report::Meter* meter,
                      std::int64_t* verified) {
  // A later name of a file is checked as a link: it brings no bytes to read.
  const auto bytesOf = [](const FileEntry& file) { return IsLaterName(file) ? 0 : file.size; };
  meter->checkDue = 0;
  for (const FileEntry* file : files) meter->checkDue += bytesOf(*file);
  meter->checkDone = 0;
  meter->checkStarted = std::chrono::steady_clock::now();
  ReadAhead readAhead(cursor->unitPath, files);
  // The copies of the first names of files with more, by identity, as they were read back.
  std::unordered_map<const FileEntry*, platform::FileId> firstCopies;
  for (std::size_t at = 0; at < files.size(); ++at) {
    readAhead.Reached(at);
    const FileEntry* file = files[at];
    report::TellCounts(report::Event::kVerifying, unit, *verified + 1, fileCount);
    if (cursor->folder != file->folder) {
      if (MoveTo(cursor, file->folder->path, platform::CreateMode::kNone, nullptr) != 0) {
        return RESULT_COPY_FAILED;
      }
      cursor->folder = file->folder;
    }
    const auto first =
        IsLaterName(*file) ? firstCopies.find(&FirstNameOf(links, *file)) : firstCopies.end();
    ResultCode result = RESULT_NONE;
    if (first != firstCopies.end()) {
      result = VerifyLink(*cursor, *file, *first->first, first->second);
    } else {
      result = VerifyCopyOf(*cursor, *file, readAhead.Dropped(at));
    }
    if (result == RESULT_NONE && HasLaterNames(*file)) {
      platform::FileId id;
      platform::SystemError error = 0;
      if (!platform::IdentityOf(CursorFolder(*cursor), file->name, &id, &error)) {
        report::EndProgressLine();
        report::TellFailure(report::Event::kNotVerified,
                            PlaceInUnit(cursor->unitPath, FilePath(*file)), error);
        return RESULT_NOT_VERIFIED;
      }
      firstCopies.emplace(file, id);
    }
    if (result != RESULT_NONE) return result;
    meter->checkDone += bytesOf(*file);
    ++*verified;
  }
  return RESULT_NONE;
}
