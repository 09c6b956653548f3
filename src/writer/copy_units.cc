#include "writer/copy_units.h"

#include <algorithm>
#include <cstdio>

#include "catalogue/scan.h"
#include "platform/platform.h"
#include "text/escape.h"
#include "text/reason.h"
#include "text/size_text.h"
#include "writer/progress.h"
#include "writer/resume.h"
#include "writer/unit_copy.h"
#include "writer/unit_folders.h"
#include "writer/verify.h"

namespace {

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
  Progress progress;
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
  EndProgressLine(&counts->progress);
  ResultCode result =
      MakeUnitFolders(job, order, destination, &cursor, &created, job->resume && toCopy);
  if (result != RESULT_NONE) result = RESULT_COPY_FAILED;
  if (result == RESULT_NONE && !files.empty()) {
    result = CopyUnitFiles(job, order, *destination, &counts->progress, &counts->copied);
  }
  if (result == RESULT_NONE) EndProgressLine(&counts->progress);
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
        platform::OpenFolderIn(destination, path.substr(path.rfind(platform::kPathSeparator) + 1),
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
  // A root ("/", "D:\\") ends in its separator already.
  path += !path.empty() && path.back() == platform::kPathSeparator ? unitName + 1 : unitName;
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
  std::uint64_t bytesDue = 0;
  for (const FileEntry* file : order.files) bytesDue += file->size;
  StartProgress(&counts.progress, bytesDue);
  for (job->currentUnit = 0; result == RESULT_NONE && job->currentUnit <= job->highestUnit;
       ++job->currentUnit) {
    result = WriteUnit(job, order, &destination, &counts);
  }
  platform::CloseFolder(&destination);
  if (result != RESULT_NONE) return result;
  std::printf("* Successfully redistributed files              \n");
  ShowCopySummary(counts.progress);
  return RESULT_NONE;
}
