#include "writer/resume.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "job/entries.h"
#include "job/links.h"
#include "platform/platform.h"
#include "report/report.h"
#include "text/manifest_text.h"
#include "text/path_names.h"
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

// What the plan puts in one unit, by mirrored path.
struct ExpectedUnit {
  std::unordered_map<std::string, FileEntry*> files;
  std::unordered_set<std::string> folders;
};

ExpectedUnit ExpectedOf(std::span<FileEntry* const> files) {
  ExpectedUnit expected;
  for (FileEntry* file : files) {
    const std::string path = Mirrored(FilePath(*file));
    expected.files.emplace(path, file);
    for (std::size_t at = path.find(platform::kPathSeparator, 1); at != std::string::npos;
         at = path.find(platform::kPathSeparator, at + 1)) {
      expected.folders.insert(path.substr(0, at));
    }
  }
  return expected;
}

// The check of one unit folder as it goes.
struct UnitCheck {
  const ExpectedUnit& expected;
  bool manifest = false;  // -m: its root may hold the manifest's files
  // How finely the unit's file system keeps times; unknown where it could not be learnt.
  std::optional<platform::TimeResolution> resolution;
  std::string unitPath;                  // as messages show it
  std::vector<std::string> temporaries;  // mirrored paths of the hidden temporaries found
  // The kept copies of files of several names, by identity: a later name must be a link of its
  // first name's copy.
  std::unordered_map<const FileEntry*, platform::FileId> keptIds;
  bool conflict = false;
  // Mirrored paths of files the plan does not put in this unit, which it may put in another.
  std::unordered_set<std::string>* strays = nullptr;
};

void Conflict(UnitCheck* check, const std::string& mirrored, report::Event why) {
  report::Tell(why, check->unitPath + mirrored);
  check->conflict = true;
}

// A kept copy has its source's size and, at the resolution its file system keeps, its source's
// modification time; where the resolution is unknown, at any that file systems keep. Only -v
// compares the bytes.
bool SameAsSource(const UnitCheck& check, const FileEntry& file, const platform::EntryState& copy) {
  platform::FileTime source;
  platform::SystemError error = 0;
  if (copy.size != file.size ||
      !platform::ModificationTime(FilePath(file), &source.seconds, &source.nanoseconds, &error)) {
    return false;
  }
  const platform::FileTime kept{copy.modifiedSeconds, copy.modifiedNanoseconds};
  if (check.resolution) return platform::SameTimeAt(*check.resolution, source, kept);
  constexpr std::int64_t kSteps[] = {1, 100, 10000000, 1000000000, 2000000000};
  return std::any_of(std::begin(kSteps), std::end(kSteps), [&](std::int64_t step) {
    return platform::SameTimeAt(platform::TimeResolution{true, step}, source, kept);
  });
}

ResultCode WalkFolder(UnitCheck* check, const platform::Folder& folder,
                      const std::string& mirrored) {
  std::vector<platform::FolderEntryState> entries;
  platform::SystemError error = 0;
  if (!platform::ReadFolder(folder, &entries, &error)) {
    report::TellFailure(report::Event::kFolderNotListed, folder.path, error);
    return RESULT_COPY_FAILED;
  }
  for (const platform::FolderEntryState& entry : entries) {
    const std::string path = mirrored + platform::kPathSeparator + entry.name;
    // Compared with the plan's once the walk is done.
    if (check->manifest && mirrored.empty() && entry.state.kind == platform::EntryKind::kFile &&
        (entry.name == kChecksumsName || entry.name == kCatalogueName)) {
      continue;
    }
    const auto file = check->expected.files.find(path);
    if (entry.state.kind == platform::EntryKind::kFolder &&
        check->expected.folders.count(path) != 0) {
      platform::Folder child;
      if (platform::OpenFolderIn(folder, entry.name, platform::CreateMode::kNone, &child, &error) !=
          platform::OpenStatus::kOpened) {
        Conflict(check, path, report::Event::kNotPartOfPlan);
        continue;
      }
      const ResultCode result = WalkFolder(check, child, path);
      platform::CloseFolder(&child);
      if (result != RESULT_NONE) return result;
    } else if (file != check->expected.files.end()) {
      platform::FileId id;
      if (entry.state.kind == platform::EntryKind::kFile &&
          SameAsSource(*check, *file->second, entry.state) &&
          (file->second->link == 0 || platform::IdentityOf(folder, entry.name, &id, &error))) {
        file->second->resumed = true;
        if (file->second->link != 0) check->keptIds.emplace(file->second, id);
      } else {
        Conflict(check, path, report::Event::kDiffersFromSource);
      }
    } else if (entry.state.kind == platform::EntryKind::kFile &&
               platform::IsTemporaryName(entry.name)) {
      check->temporaries.push_back(path);
    } else {
      Conflict(check, path, report::Event::kNotPartOfPlan);
      if (entry.state.kind == platform::EntryKind::kFile) check->strays->insert(path);
    }
  }
  return RESULT_NONE;
}

// A later name of a file kept in its unit is a link of its first name's copy, kept too: else it
// is named, and the run fails rather than remove it. One not there yet is made a link.
void CheckLinksKept(UnitCheck* check, const LinkGroups& links, std::span<FileEntry* const> files) {
  for (FileEntry* file : files) {
    if (!IsLaterName(*file) || !file->resumed) continue;
    const FileEntry& first = FirstNameOf(links, *file);
    const auto firstId = check->keptIds.find(&first);
    if (firstId != check->keptIds.end() &&
        platform::SameFile(firstId->second, check->keptIds.at(file))) {
      continue;
    }
    file->resumed = false;
    report::Tell(report::Event::kNotALink, check->unitPath + Mirrored(FilePath(*file)),
                 check->unitPath + Mirrored(FilePath(first)));
    check->conflict = true;
  }
}

// Removes what an interrupted copy left behind, now that nothing else stands in the way.
ResultCode RemoveTemporaries(const std::string& source, const platform::Folder& destination,
                             int unit, const std::vector<std::string>& temporaries) {
  UnitCursor cursor;
  if (temporaries.empty() || OpenUnit(destination, unit, false, &cursor) != RESULT_NONE) {
    return RESULT_NONE;
  }
  ResultCode result = RESULT_NONE;
  const std::string drive = source.substr(0, platform::kMappedPrefixLength);
  for (const std::string& path : temporaries) {
    const std::size_t slash = path.rfind(platform::kPathSeparator);
    if (MoveTo(&cursor, drive + path.substr(0, slash), platform::CreateMode::kNone, nullptr) !=
        RESULT_NONE) {
      result = RESULT_COPY_FAILED;
      break;
    }
    platform::SystemError error = 0;
    if (!platform::RemoveFileIn(CursorFolder(cursor), path.substr(slash + 1), &error)) {
      report::TellFailure(report::Event::kNotRemoved, cursor.unitPath + path, error);
      result = RESULT_COPY_FAILED;
      break;
    }
  }
  CloseUnit(&cursor);
  return result;
}

// True for a name such as "Unit 07": what a user takes for a unit folder and burns.
bool LooksLikeAUnit(const std::string& name) {
  constexpr std::string_view kUnit = "Unit ";
  if (name.size() <= kUnit.size() || name.compare(0, kUnit.size(), kUnit) != 0) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(kUnit.size()), name.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// Unit folders the plan has no unit for (left when the source shrank, or someone else's) are
// named: burnt with the others, they would be stale discs.
ResultCode CheckNoOtherUnits(const Settings& settings, const Plan& plan, const UnitOrder& order,
                             const platform::Folder& destination) {
  std::unordered_set<std::string> planned;
  for (int unit = 0; unit <= plan.highestUnit; ++unit) {
    if (!FilesOfUnit(order, unit).empty()) planned.insert(UnitFolderPath("", unit).substr(1));
  }
  std::vector<platform::FolderEntryState> entries;
  platform::SystemError error = 0;
  if (!platform::ReadFolder(destination, &entries, &error)) {
    report::TellFailure(report::Event::kFolderNotListed, settings.destination, error);
    return RESULT_COPY_FAILED;
  }
  ResultCode result = RESULT_NONE;
  for (const platform::FolderEntryState& entry : entries) {
    if (!LooksLikeAUnit(entry.name) || planned.count(entry.name) != 0) continue;
    report::Tell(report::Event::kNotPartOfPlan, JoinPath(settings.destination, entry.name));
    result = RESULT_RESUME_CONFLICT;
  }
  return result;
}

// True when a file found where this plan puts nothing is one it puts in another unit: the units
// were planned otherwise.
bool PlannedElsewhere(const UnitOrder& order, const std::unordered_set<std::string>& strays) {
  if (strays.empty()) return false;
  return std::any_of(order.files.begin(), order.files.end(), [&](const FileEntry* file) {
    return strays.count(Mirrored(FilePath(*file))) != 0;
  });
}

// Keeps what the unit holds of its manifest where it is this run's; a conflict otherwise.
ResultCode CheckManifest(UnitCheck* check, const platform::Folder& unit,
                         std::span<FileEntry* const> files, RunCatalogue* catalogue,
                         bool* headerKept, KeptManifest* kept) {
  for (const std::string_view name : {kChecksumsName, kCatalogueName}) {
    platform::SystemError error = 0;
    std::vector<platform::Sha256Digest> digests;
    const bool checksums = name == kChecksumsName;
    const KeptFile found = checksums ? ReadKeptChecksums(unit, files, &digests, &error)
                                     : ReadKeptCatalogue(unit, *headerKept, catalogue, &error);
    const std::string path = check->unitPath + platform::kPathSeparator + std::string(name);
    switch (found) {
      case KeptFile::kNone:
        break;
      case KeptFile::kSame:
        (checksums ? kept->checksums : kept->catalogue) = true;
        break;
      case KeptFile::kDiffers:
        report::Tell(report::Event::kManifestDiffers, path);
        check->conflict = true;
        break;
      case KeptFile::kUnreadable:
        report::TellFailure(report::Event::kCopyNotRead, path, error);
        return RESULT_COPY_FAILED;
    }
  }
  *headerKept = *headerKept || kept->catalogue;
  return RESULT_NONE;
}

}  // namespace

ResultCode CheckUnitsToResume(const Settings& settings, const LinkGroups& links, const Plan& plan,
                              const UnitOrder& order, const platform::Folder& destination,
                              RunCatalogue* catalogue, std::vector<KeptManifest>* kept) {
  kept->assign(static_cast<std::size_t>(plan.highestUnit) + 1, KeptManifest{});
  bool headerKept = false;
  ResultCode result = RESULT_NONE;
  bool conflict = false;
  std::unordered_set<std::string> strays;
  std::vector<std::vector<std::string>> temporaries(static_cast<std::size_t>(plan.highestUnit) + 1);
  for (int unit = 0; unit <= plan.highestUnit && result == RESULT_NONE; ++unit) {
    const auto files = FilesOfUnit(order, unit);
    if (files.empty()) continue;
    const ExpectedUnit expected = ExpectedOf(files);
    UnitCheck check{
        expected, settings.manifest, {}, UnitFolderPath(settings.destination, unit), {}, {}, false,
        &strays};
    platform::Folder folder;
    platform::SystemError error = 0;
    const platform::OpenStatus status = platform::OpenFolderIn(
        destination, check.unitPath.substr(check.unitPath.rfind(platform::kPathSeparator) + 1),
        platform::CreateMode::kNone, &folder, &error);
    if (status == platform::OpenStatus::kMissing) continue;
    if (status != platform::OpenStatus::kOpened) {
      Conflict(&check, "", report::Event::kNotPartOfPlan);
    } else if (!platform::FolderIsOurs(folder)) {
      Conflict(&check, "", report::Event::kUnitNotOurs);
    } else {
      // Learnt in the unit's own folder, whose times are not kept, and which may be a medium's
      // mount point of its own.
      platform::TimeResolution resolution;
      if (platform::LearnTimeResolution(folder, &resolution, &error)) check.resolution = resolution;
      result = WalkFolder(&check, folder, "");
      if (result == RESULT_NONE) CheckLinksKept(&check, links, files);
      if (result == RESULT_NONE && settings.manifest) {
        result = CheckManifest(&check, folder, files, catalogue, &headerKept,
                               &(*kept)[static_cast<std::size_t>(unit)]);
      }
    }
    platform::CloseFolder(&folder);
    conflict = conflict || check.conflict;
    temporaries[static_cast<std::size_t>(unit)] = std::move(check.temporaries);
  }
  if (result == RESULT_NONE) result = CheckNoOtherUnits(settings, plan, order, destination);
  if (result == RESULT_NONE && conflict) result = RESULT_RESUME_CONFLICT;
  if (result == RESULT_RESUME_CONFLICT) {
    report::Tell(report::Event::kHintSameSwitches);
    if (PlannedElsewhere(order, strays)) report::Tell(report::Event::kHintPlannedElsewhere);
  }
  for (int unit = 0; unit <= plan.highestUnit && result == RESULT_NONE; ++unit) {
    result = RemoveTemporaries(settings.source, destination, unit,
                               temporaries[static_cast<std::size_t>(unit)]);
  }
  return result;
}
