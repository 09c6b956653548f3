#include "writer/copy_units.h"

#include <algorithm>
#include <cstdio>

#include "catalogue/scan.h"
#include "platform/platform.h"
#include "text/escape.h"
#include "text/reason.h"
#include "text/size_text.h"
#include "writer/resume.h"
#include "writer/unit_folders.h"
#include "writer/verify.h"

namespace {

void ShowProgress(int unit, std::int64_t fileNumber, std::int32_t fileCount) {
  static const bool flushAtOnce = platform::StdoutIsTerminal();
  std::printf("Copying to unit %s, file %s of %s\r", FormatCount(unit + 1).c_str(),
              FormatCount(fileNumber).c_str(), FormatCount(fileCount).c_str());
  if (flushAtOnce) std::fflush(stdout);
}

ResultCode ReportFailedCopy(const Job& job, const FileEntry& file,
                            const platform::CopyOutcome& outcome) {
  if (outcome.status == platform::CopyStatus::kOutOfMemory) return RESULT_OUT_OF_MEMORY;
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

ResultCode CopyUnitFiles(Job* job, const UnitOrder& order, UnitCursor* cursor,
                         std::int64_t* copied) {
  const int unit = job->currentUnit;
  for (const FileEntry* file : FilesOfUnit(order, unit)) {
    ShowProgress(unit, *copied + 1, job->fileCount);
    if (file->resumed) {  // copied whole by an earlier run
      ++*copied;
      continue;
    }
    if (cursor->folder != file->folder) {
      if (MoveTo(cursor, file->folder->path, platform::CreateMode::kNone, nullptr) != 0) {
        return RESULT_COPY_FAILED;
      }
      cursor->folder = file->folder;
    }
    const platform::FileStamp scanned{
        file->size, {file->device, file->inode, true}, file->direct, file->modified};
    const platform::CopyOutcome outcome =
        platform::CopyNewFile(FilePath(*file), CursorFolder(*cursor), file->name, scanned);
    if (outcome.status != platform::CopyStatus::kCopied) {
      return ReportFailedCopy(*job, *file, outcome);
    }
    if (outcome.loss.error != 0) {
      NoteMetadataLoss(job, UnitPath(*job, unit, FilePath(*file)), outcome.loss.error);
    }
    ++*copied;
  }
  return RESULT_NONE;
}

// A unit is on its device before the next one starts, so that a finished run means finished
// media contents.
ResultCode FlushUnit(const UnitCursor& cursor) {
  platform::SystemError error = 0;
  if (platform::FlushToDevice(cursor.unit, &error)) return RESULT_NONE;
  std::printf("\nCouldn't flush \"%s\" to its device\n", Shown(cursor.unitPath).c_str());
  PrintReason(error);
  return RESULT_COPY_FAILED;
}

// Files and verified copies of the run so far, for the progress lines.
struct Counts {
  std::int64_t copied = 0;
  std::int64_t verified = 0;
};

// Writes one unit: its folders, its files, the folders' final modes, the flush and, with -v, the
// read-back. A resumed unit's folders are given their modes again only where a file still had
// to be copied into it.
ResultCode WriteUnit(Job* job, const UnitOrder& order, platform::Folder* destination,
                     Counts* counts) {
  const auto files = FilesOfUnit(order, job->currentUnit);
  bool toCopy = false;
  for (const FileEntry* file : files) toCopy = toCopy || !file->resumed;
  UnitCursor cursor;
  std::vector<std::string> created;
  ResultCode result =
      MakeUnitFolders(job, order, destination, &cursor, &created, job->resume && toCopy);
  if (result != RESULT_NONE) result = RESULT_COPY_FAILED;
  if (result == RESULT_NONE) result = CopyUnitFiles(job, order, &cursor, &counts->copied);
  if (result == RESULT_NONE) result = FinishUnitFolders(job, &cursor, created);
  if (result == RESULT_NONE && !files.empty()) result = FlushUnit(cursor);
  if (result == RESULT_NONE && job->verify) {
    result = VerifyUnit(job, order, &cursor, &counts->verified);
  }
  CloseUnit(&cursor);
  return result;
}

// A unit that holds anything already is never added to: it might be a finished medium of an
// earlier run, and adding to it could overflow it or copy a file twice.
ResultCode CheckUnitsAreNew(const Job& job, const UnitOrder& order) {
  if (platform::QueryPath(job.destination) != platform::PathKind::kFolder) return RESULT_NONE;
  platform::Folder destination;
  if (OpenDestinationFolder(job, &destination) != RESULT_NONE) return RESULT_COPY_FAILED;
  ResultCode result = RESULT_NONE;
  std::vector<platform::FolderEntryState> entries;
  for (int unit = 0; unit <= job.highestUnit; ++unit) {
    if (FilesOfUnit(order, unit).empty()) continue;
    const std::string path = UnitPath(job, unit, "");
    platform::Folder folder;
    platform::SystemError error = 0;
    const platform::OpenStatus status =
        platform::OpenFolderIn(destination, path.substr(job.destination.size() + 1),
                               platform::CreateMode::kNone, &folder, &error);
    if (status == platform::OpenStatus::kMissing) continue;
    const bool empty = status == platform::OpenStatus::kOpened &&
                       platform::ReadFolder(folder, &entries, &error) && entries.empty();
    platform::CloseFolder(&folder);
    if (empty) continue;
    std::printf("\"%s\" is not empty: a unit is never added to\n", Shown(path).c_str());
    result = RESULT_COPY_FAILED;
  }
  platform::CloseFolder(&destination);
  return result;
}

}  // namespace

void NoteMetadataLoss(Job* job, const std::string& path, platform::SystemError error) {
  if (job->metadataLossShown) return;
  job->metadataLossShown = true;
  std::printf("Permissions or times were not kept on \"%s\"\n", Shown(path).c_str());
  PrintReason(error);
}

std::string UnitPath(const Job& job, int unit, const std::string& sourcePath) {
  char unitName[32];
  std::snprintf(unitName, sizeof unitName, "%cUnit %02d", platform::kPathSeparator, unit + 1);
  std::string path = job.destination;
  path += unitName;
  path.append(sourcePath, std::min(platform::kMappedPrefixLength, sourcePath.size()));
  return path;
}

ResultCode CopyUnits(Job* job, const UnitOrder& order) {
  std::printf("* Source folder will be redistributed to %s units\n",
              FormatCount(job->highestUnit + 1).c_str());
  if (job->destination.empty()) return RESULT_NONE;
  ResultCode result = job->resume ? CheckUnitsToResume(job, order) : CheckUnitsAreNew(*job, order);
  if (result != RESULT_NONE) return result;
  platform::Folder destination;  // opened for the first unit that receives a file
  Counts counts;
  for (job->currentUnit = 0; result == RESULT_NONE && job->currentUnit <= job->highestUnit;
       ++job->currentUnit) {
    result = WriteUnit(job, order, &destination, &counts);
  }
  platform::CloseFolder(&destination);
  if (result != RESULT_NONE) return result;
  std::printf("* Successfully redistributed files              \n");
  return RESULT_NONE;
}
