#include "writer/resume.h"

#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalogue/scan.h"
#include "platform/platform.h"
#include "text/escape.h"
#include "text/reason.h"
#include "writer/copy_units.h"
#include "writer/unit_folders.h"

namespace {

// A path as a unit mirrors it: each name after one separator, the drive left out. Folders and
// files of the plan and of the unit folder are compared in this form.
std::string Mirrored(const std::string& path) {
  const std::vector<std::size_t> ends = NameEnds(path);
  std::string mirrored;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    mirrored += platform::kPathSeparator;
    mirrored += NameAt(path, ends, i);
  }
  return mirrored;
}

struct UnitPlan {
  std::unordered_map<std::string, FileEntry*> files;
  std::unordered_set<std::string> folders;
};

UnitPlan PlanOf(std::span<FileEntry* const> files) {
  UnitPlan plan;
  for (FileEntry* file : files) {
    const std::string path = Mirrored(FilePath(*file));
    plan.files.emplace(path, file);
    for (std::size_t at = path.find(platform::kPathSeparator, 1); at != std::string::npos;
         at = path.find(platform::kPathSeparator, at + 1)) {
      plan.folders.insert(path.substr(0, at));
    }
  }
  return plan;
}

struct Walk {
  const UnitPlan& plan;
  std::string unitPath;                  // as messages show it
  std::vector<std::string> temporaries;  // mirrored paths of the hidden temporaries found
  bool conflict = false;
};

void Conflict(Walk* walk, const std::string& mirrored, const char* why) {
  std::printf("\"%s\" %s\n", Shown(walk->unitPath + mirrored).c_str(), why);
  walk->conflict = true;
}

bool SameAsSource(const FileEntry& file, const platform::EntryState& copy) {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  platform::SystemError error = 0;
  return copy.size == file.size &&
         platform::ModificationTime(FilePath(file), &seconds, &nanoseconds, &error) &&
         seconds == copy.modifiedSeconds && nanoseconds == copy.modifiedNanoseconds;
}

ResultCode WalkFolder(Walk* walk, const platform::Folder& folder, const std::string& mirrored) {
  std::vector<platform::FolderEntryState> entries;
  platform::SystemError error = 0;
  if (!platform::ReadFolder(folder, &entries, &error)) {
    std::printf("Couldn't list folder \"%s\"\n", Shown(folder.path).c_str());
    PrintReason(error);
    return RESULT_COPY_FAILED;
  }
  for (const platform::FolderEntryState& entry : entries) {
    const std::string path = mirrored + platform::kPathSeparator + entry.name;
    const auto file = walk->plan.files.find(path);
    if (entry.state.kind == platform::EntryKind::kFolder && walk->plan.folders.count(path) != 0) {
      platform::Folder child;
      if (platform::OpenFolderIn(folder, entry.name, platform::CreateMode::kNone, &child, &error) !=
          platform::OpenStatus::kOpened) {
        Conflict(walk, path, "is not part of this plan");
        continue;
      }
      const ResultCode result = WalkFolder(walk, child, path);
      platform::CloseFolder(&child);
      if (result != RESULT_NONE) return result;
    } else if (file != walk->plan.files.end()) {
      if (entry.state.kind == platform::EntryKind::kFile &&
          SameAsSource(*file->second, entry.state)) {
        file->second->resumed = true;
      } else {
        Conflict(walk, path, "differs from its source");
      }
    } else if (entry.state.kind == platform::EntryKind::kFile &&
               platform::IsTemporaryName(entry.name)) {
      walk->temporaries.push_back(path);
    } else {
      Conflict(walk, path, "is not part of this plan");
    }
  }
  return RESULT_NONE;
}

// Removes what an interrupted copy left behind, now that nothing else stands in the way.
ResultCode RemoveTemporaries(const Job& job, const platform::Folder& destination, int unit,
                             const std::vector<std::string>& temporaries) {
  UnitCursor cursor;
  if (temporaries.empty() || OpenUnit(job, destination, unit, false, &cursor) != RESULT_NONE) {
    return RESULT_NONE;
  }
  ResultCode result = RESULT_NONE;
  const std::string drive = job.source.substr(0, platform::kMappedPrefixLength);
  for (const std::string& path : temporaries) {
    const std::size_t slash = path.rfind(platform::kPathSeparator);
    if (MoveTo(&cursor, drive + path.substr(0, slash), platform::CreateMode::kNone, nullptr) !=
        RESULT_NONE) {
      result = RESULT_COPY_FAILED;
      break;
    }
    platform::SystemError error = 0;
    if (!platform::RemoveFileIn(CursorFolder(cursor), path.substr(slash + 1), &error)) {
      std::printf("Couldn't remove \"%s\"\n", Shown(cursor.unitPath + path).c_str());
      PrintReason(error);
      result = RESULT_COPY_FAILED;
      break;
    }
  }
  CloseUnit(&cursor);
  return result;
}

}  // namespace

ResultCode CheckUnitsToResume(Job* job, const UnitOrder& order) {
  if (platform::QueryPath(job->destination) != platform::PathKind::kFolder) return RESULT_NONE;
  platform::Folder destination;
  if (OpenDestinationFolder(*job, &destination) != RESULT_NONE) return RESULT_COPY_FAILED;
  ResultCode result = RESULT_NONE;
  bool conflict = false;
  std::vector<std::vector<std::string>> temporaries(static_cast<std::size_t>(job->highestUnit) + 1);
  for (int unit = 0; unit <= job->highestUnit && result == RESULT_NONE; ++unit) {
    const auto files = FilesOfUnit(order, unit);
    if (files.empty()) continue;
    const UnitPlan plan = PlanOf(files);
    Walk walk{plan, UnitPath(*job, unit, ""), {}, false};
    platform::Folder folder;
    platform::SystemError error = 0;
    const platform::OpenStatus status = platform::OpenFolderIn(
        destination, walk.unitPath.substr(walk.unitPath.rfind(platform::kPathSeparator) + 1),
        platform::CreateMode::kNone, &folder, &error);
    if (status == platform::OpenStatus::kMissing) continue;
    if (status != platform::OpenStatus::kOpened) {
      Conflict(&walk, "", "is not part of this plan");
    } else {
      result = WalkFolder(&walk, folder, "");
      platform::CloseFolder(&folder);
    }
    conflict = conflict || walk.conflict;
    temporaries[static_cast<std::size_t>(unit)] = std::move(walk.temporaries);
  }
  if (result == RESULT_NONE && conflict) result = RESULT_COPY_FAILED;
  for (int unit = 0; unit <= job->highestUnit && result == RESULT_NONE; ++unit) {
    result =
        RemoveTemporaries(*job, destination, unit, temporaries[static_cast<std::size_t>(unit)]);
  }
  platform::CloseFolder(&destination);
  return result;
}
