#include "writer/unit_folders.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "catalogue/scan.h"
#include "text/escape.h"
#include "text/reason.h"
#include "text/size_text.h"
#include "writer/copy_units.h"

namespace {

// The place of a source folder's first `length` characters in the unit, as messages show it.
std::string PlaceOf(const UnitCursor& cursor, const std::string& path, std::size_t length) {
  return cursor.unitPath +
         path.substr(platform::kMappedPrefixLength, length - platform::kMappedPrefixLength);
}

void ReportFolder(const char* what, const std::string& path, platform::SystemError error) {
  std::printf("%s \"%s\"\n", what, Shown(path).c_str());
  PrintReason(error);
}

void CloseBelow(UnitCursor* cursor, std::size_t keep) {
  while (cursor->open.size() > keep) {
    platform::CloseFolder(&cursor->open.back());
    cursor->open.pop_back();
  }
}

}  // namespace

namespace {

// Leaves the cursor nowhere and reports the folder it could not reach, or hands that over.
ResultCode Unreached(UnitCursor* cursor, FolderFailure* failure, const char* what,
                     std::string place, platform::SystemError error) {
  cursor->at.clear();
  cursor->ends.clear();
  CloseBelow(cursor, 0);
  if (failure != nullptr) {
    *failure = FolderFailure{what, std::move(place), error};
  } else {
    ReportFolder(what, place, error);
  }
  return RESULT_BAD_DESTINATION;
}

}  // namespace

ResultCode OpenUnit(const Job& job, const platform::Folder& destination, int unit, bool create,
                    UnitCursor* cursor, FolderFailure* failure) {
  cursor->unitPath = UnitPath(job, unit, "");
  const std::string name =
      cursor->unitPath.substr(cursor->unitPath.rfind(platform::kPathSeparator) + 1);
  platform::SystemError error = 0;
  const platform::OpenStatus status = platform::OpenFolderIn(
      destination, name, create ? platform::CreateMode::kDefault : platform::CreateMode::kNone,
      &cursor->unit, &error);
  if (status == platform::OpenStatus::kOpened || status == platform::OpenStatus::kCreated) {
    return RESULT_NONE;
  }
  return Unreached(cursor, failure, "Couldn't create folder", cursor->unitPath, error);
}

void ReportFolderFailure(const FolderFailure& failure) {
  ReportFolder(failure.what, failure.place, failure.error);
}

ResultCode MoveTo(UnitCursor* cursor, const std::string& path, platform::CreateMode create,
                  std::vector<std::string>* created, bool claim, FolderFailure* failure) {
  std::vector<std::size_t> ends = NameEnds(path);
  std::size_t same = 0;
  while (same < ends.size() && same < cursor->open.size() &&
         NameAt(path, ends, same) == NameAt(cursor->at, cursor->ends, same)) {
    ++same;
  }
  CloseBelow(cursor, same);
  cursor->folder = nullptr;
  // The open folders are the first names of `at` from here on, also where memory runs out
  // half-way: the cursor is never left describing a place it isn't in.
  std::string at = path;
  cursor->at.swap(at);
  cursor->ends.swap(ends);
  for (std::size_t i = same; i < cursor->ends.size(); ++i) {
    const platform::Folder& parent = i == 0 ? cursor->unit : cursor->open[i - 1];
    platform::Folder folder;
    platform::SystemError error = 0;
    const std::string name(NameAt(path, cursor->ends, i));
    const platform::OpenStatus status =
        platform::OpenFolderIn(parent, name, create, &folder, &error);
    if (status == platform::OpenStatus::kMissing || status == platform::OpenStatus::kFailed) {
      return Unreached(cursor, failure, "Couldn't create folder",
                       PlaceOf(*cursor, path, cursor->ends[i]), error);
    }
    if (status == platform::OpenStatus::kOpened && claim &&
        !platform::MakePrivate(folder, &error)) {
      platform::CloseFolder(&folder);
      return Unreached(cursor, failure, "Couldn't make folder private",
                       PlaceOf(*cursor, path, cursor->ends[i]), error);
    }
    try {
      cursor->open.push_back(folder);
      if (status == platform::OpenStatus::kCreated || claim) {
        created->push_back(path.substr(0, cursor->ends[i]));
      }
    } catch (...) {
      if (cursor->open.empty() || cursor->open.back().handle != folder.handle) {
        platform::CloseFolder(&folder);
      }
      throw;
    }
  }
  return RESULT_NONE;
}

const platform::Folder& CursorFolder(const UnitCursor& cursor) {
  return cursor.open.empty() ? cursor.unit : cursor.open.back();
}

void CloseUnit(UnitCursor* cursor) {
  CloseBelow(cursor, 0);
  platform::CloseFolder(&cursor->unit);
  cursor->folder = nullptr;
  cursor->at.clear();
  cursor->ends.clear();
}

ResultCode OpenDestinationFolder(const Job& job, platform::Folder* destination) {
  std::string failed;
  platform::SystemError error = 0;
  if (platform::OpenDestination(job.destination, destination, &failed, &error)) {
    return RESULT_NONE;
  }
  ReportFolder("Couldn't create folder", failed, error);
  return RESULT_BAD_DESTINATION;
}

ResultCode MakeUnitFolders(Job* job, const UnitOrder& order, platform::Folder* destination,
                           UnitCursor* cursor, std::vector<std::string>* created, bool claim) {
  const int unit = job->currentUnit;
  std::printf("* Making folders and copying files for unit %s\n", FormatCount(unit + 1).c_str());
  const auto files = FilesOfUnit(order, unit);
  if (files.empty()) return RESULT_NONE;
  // The destination is created with the first unit that receives a file.
  ResultCode result = RESULT_NONE;
  if (destination->path.empty()) result = OpenDestinationFolder(*job, destination);
  if (result == RESULT_NONE) result = OpenUnit(*job, *destination, unit, true, cursor);
  for (const FileEntry* file : files) {
    if (result != RESULT_NONE) break;
    if (file->folder->lastUnitMade == unit) continue;
    file->folder->lastUnitMade = unit;
    result = MoveTo(cursor, file->folder->path, platform::CreateMode::kPrivate, created, claim);
  }
  return result;
}

ResultCode FinishUnitFolders(Job* job, UnitCursor* cursor,
                             const std::vector<std::string>& created) {
  // Deepest first: a folder made read-only can still be passed through, and giving a folder its
  // times last keeps them from being changed by what happens inside it.
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    ResultCode result = MoveTo(cursor, *it, platform::CreateMode::kNone, nullptr);
    if (result != RESULT_NONE) return RESULT_COPY_FAILED;
    platform::MetadataLoss loss;
    platform::SystemError error = 0;
    const std::string place = PlaceOf(*cursor, *it, it->size());
    if (!platform::CopyFolderMetadata(*it, CursorFolder(*cursor), &loss, &error)) {
      ReportFolder("Couldn't give its source's permissions to folder", place, error);
      return RESULT_COPY_FAILED;
    }
    if (loss.error != 0) NoteMetadataLoss(job, place, loss.error);
  }
  return RESULT_NONE;
}
