/*
 * Opens, walks and finishes the folders of one unit below a locked destination.
 * OpenDestinationFolder opens and locks the destination once, and OpenUnit opens "Unit NN" in it.
 * MoveTo keeps a UnitCursor's chain of open folders matching one source folder's components,
 * reopening only the part that differs. MakeUnitFolders uses it to create a unit's folders
 * privately, collecting each one made or claimed, and FinishUnitFolders later walks that list
 * backwards with the same cursor to give each its source's metadata.
 */
#include "writer/unit_folders.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "text/path_names.h"

namespace {

// The place of a source folder's first `length` characters in the unit, as messages show it.
std::string PlaceOf(const UnitCursor& cursor, const std::string& path, std::size_t length) {
  // Drops the first kMappedPrefixLength characters of the source path and keeps those up to
  // `length`, so the place shown stops at the component that failed.
  return cursor.unitPath +
         path.substr(platform::kMappedPrefixLength, length - platform::kMappedPrefixLength);
}

void ReportFolder(report::Event what, const std::string& path, platform::SystemError error) {
  if (what == report::Event::kUnitNotOurs) {
    report::Tell(what, path);
  } else {
    report::TellFailure(what, path, error);
  }
}

void CloseBelow(UnitCursor* cursor, std::size_t keep) {
  // Closes deepest first, popping as it goes, so `open` only ever holds folders that are still
  // open.
  while (cursor->open.size() > keep) {
    platform::CloseFolder(&cursor->open.back());
    cursor->open.pop_back();
  }
}

}  // namespace

namespace {

// Leaves the cursor nowhere and reports the folder it could not reach, or hands that over.
ResultCode Unreached(UnitCursor* cursor, FolderFailure* failure, report::Event what,
                     std::string place, platform::SystemError error) {
  // The unit folder itself stays open; only the chain below it is dropped, and clearing `at` and
  // `ends` with it keeps the cursor from naming a place it has left.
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

std::string UnitFolderPath(const std::string& destination, int unit) {
  char unitName[32];
  // %02d is a minimum width: index 0 gives "Unit 01", and index 99 gives "Unit 100".
  std::snprintf(unitName, sizeof unitName, "Unit %02d", unit + 1);
  return JoinPath(destination, unitName);
}

std::string PlaceInUnit(const std::string& unitPath, const std::string& sourcePath) {
  std::string path = unitPath;
  // Skips the mapped prefix of the source path; a path shorter than that prefix adds nothing,
  // leaving just the unit folder.
  path.append(sourcePath, std::min(platform::kMappedPrefixLength, sourcePath.size()));
  return path;
}

std::string UnitPath(const std::string& destination, int unit, const std::string& sourcePath) {
  return PlaceInUnit(UnitFolderPath(destination, unit), sourcePath);
}

ResultCode OpenUnit(const platform::Folder& destination, int unit, bool create, UnitCursor* cursor,
                    FolderFailure* failure) {
  cursor->unitPath = UnitFolderPath(destination.path, unit);
  // Only the last component is opened, relative to the destination folder; with no separator, npos
  // plus one is 0 and the whole string is used.
  const std::string name =
      cursor->unitPath.substr(cursor->unitPath.rfind(platform::kPathSeparator) + 1);
  platform::SystemError error = 0;
  const platform::OpenStatus status = platform::OpenFolderIn(
      destination, name, create ? platform::CreateMode::kDefault : platform::CreateMode::kNone,
      &cursor->unit, &error);
  if (status == platform::OpenStatus::kCreated) return RESULT_NONE;
  if (status != platform::OpenStatus::kOpened) {
    return Unreached(cursor, failure, report::Event::kFolderNotCreated, cursor->unitPath, error);
  }
  // One this run did not make may be another user's, swapped in since it was checked.
  if (platform::FolderIsOurs(cursor->unit)) return RESULT_NONE;
  // Unreached still reports or hands over the failure, but its 3 is dropped in favour of 20.
  Unreached(cursor, failure, report::Event::kUnitNotOurs, cursor->unitPath, 0);
  return RESULT_UNIT_NOT_OURS;
}

void ReportFolderFailure(const FolderFailure& failure) {
  ReportFolder(failure.what, failure.place, failure.error);
}

ResultCode MoveTo(UnitCursor* cursor, const std::string& path, platform::CreateMode create,
                  std::vector<std::string>* created, bool claim, FolderFailure* failure) {
  // Counts the leading components the new path shares with the open chain: with "a/b/c" open,
  // moving to "a/b/d" gives same 2, closes c and opens only d.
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
      return Unreached(cursor, failure, report::Event::kFolderNotCreated,
                       PlaceOf(*cursor, path, cursor->ends[i]), error);
    }
    // Only a folder that already existed is restricted when claiming; it is closed here on failure
    // because it is not yet in `open`.
    if (status == platform::OpenStatus::kOpened && claim &&
        !platform::RestrictToOwner(folder, &error)) {
      platform::CloseFolder(&folder);
      return Unreached(cursor, failure, report::Event::kFolderNotPrivate,
                       PlaceOf(*cursor, path, cursor->ends[i]), error);
    }
    try {
      cursor->open.push_back(folder);
      // Callers that pass a null `created` use kNone without `claim`, so they rely on no folder
      // coming back created.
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

ResultCode OpenDestinationFolder(const std::string& path, platform::Folder* destination) {
  std::string failed;
  platform::SystemError error = 0;
  if (!platform::OpenDestination(path, destination, &failed, &error)) {
    ReportFolder(report::Event::kFolderNotCreated, failed, error);
    return RESULT_BAD_DESTINATION;
  }
  bool busy = false;
  if (platform::LockFolder(destination, &busy, &error)) return RESULT_NONE;
  // A destination that can't be locked is closed at once, so it is never left open unlocked.
  platform::CloseFolder(destination);
  if (busy) {
    report::Tell(report::Event::kDestinationBusy, path);
    return RESULT_DESTINATION_BUSY;
  }
  report::TellFailure(report::Event::kDestinationNotLocked, path, error);
  return RESULT_COPY_FAILED;
}

ResultCode MakeUnitFolders(const std::string& destinationPath, int unit,
                           std::span<FileEntry* const> files, platform::Folder* destination,
                           UnitCursor* cursor, std::vector<std::string>* created, bool claim) {
  report::TellCounts(report::Event::kMakingUnit, unit);
  // The line is said even for a unit with no files, but such a unit opens nothing, not even the
  // destination.
  if (files.empty()) return RESULT_NONE;
  // The destination is created with the first unit that receives a file.
  ResultCode result = RESULT_NONE;
  if (destination->path.empty()) result = OpenDestinationFolder(destinationPath, destination);
  if (result == RESULT_NONE) result = OpenUnit(*destination, unit, true, cursor);
  for (const FileEntry* file : files) {
    if (result != RESULT_NONE) break;
    // lastUnitMade marks a folder entry already handled for this unit, so each entry is moved to
    // once however many files it holds.
    if (file->folder->lastUnitMade == unit) continue;
    file->folder->lastUnitMade = unit;
    // MoveTo appends missing parents before their children, the order FinishUnitFolders walks in
    // reverse.
    result = MoveTo(cursor, file->folder->path, platform::CreateMode::kPrivate, created, claim);
  }
  return result;
}

ResultCode FinishUnitFolders(UnitCursor* cursor, const std::vector<std::string>& created) {
  // Deepest first: a folder made read-only can still be passed through, and giving a folder its
  // times last keeps them from being changed by what happens inside it.
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    ResultCode result = MoveTo(cursor, *it, platform::CreateMode::kNone, nullptr);
    // MoveTo has already said which folder it could not reopen; the failure becomes 9 here.
    if (result != RESULT_NONE) return RESULT_COPY_FAILED;
    platform::MetadataLoss loss;
    platform::SystemError error = 0;
    const std::string place = PlaceOf(*cursor, *it, it->size());
    if (!platform::CopyFolderMetadata(*it, CursorFolder(*cursor), &loss, &error)) {
      ReportFolder(report::Event::kFolderMetadataFailed, place, error);
      return RESULT_COPY_FAILED;
    }
    if (loss.error != 0) report::MetadataLost(place, loss.error);
  }
  return RESULT_NONE;
}
