#include "catalogue/scan.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "catalogue/linked_names.h"
#include "catalogue/listing_pool.h"
#include "job/entries.h"
#include "media/manifest_size.h"
#include "media/models.h"
#include "platform/platform.h"
#include "report/report.h"
#include "text/path_names.h"

namespace {

// Folders on the way from the source down to the folder being listed; a folder met again
// among them is a link back up the tree.
using FolderTrail = std::vector<platform::FileId>;

// Without -i only the first nine too-large files are listed.
constexpr std::int32_t kOversizeLinesShown = 9;

bool IsOnTrail(const FolderTrail& trail, const platform::FileId& id) {
  for (const platform::FileId& above : trail) {
    if (platform::SameFile(above, id)) return true;
  }
  return false;
}

// The scan's state: the listers working ahead of it, and the folders above the current one.
struct TreeWalk {
  const Settings& settings;
  const OwnFiles& own;
  Catalogue* catalogue;
  ListingPool* pool;
  FolderTrail trail;
  // Files that may not fit even an empty unit, in list order: the scan tells the rest as it
  // goes, these are measured once the catalogue is whole.
  std::vector<FileEntry*> nearUnitSize;
  // Names in one folder that differ only in case, which Windows would make one file.
  std::vector<std::pair<std::string, std::string>> nameCollisions;
  // Paths whose last name Windows can't hold (a control character, a colon, CONIN$, ...).
  std::vector<std::string> unholdableNames;
};

ResultCode ScanTree(TreeWalk* walk, FolderEntry* folder, ListingTask* task, bool* skipped);

// The last name of the plan file's path as it was typed.
std::string_view PlanFileName(const std::string& planPath) {
  const std::vector<std::size_t> ends = NameEnds(planPath);
  return ends.empty() ? std::string_view(planPath) : NameAt(planPath, ends, ends.size() - 1);
}

ResultCode ScanItem(TreeWalk* walk, FolderEntry* folder, ListingTask* task, std::size_t index) {
  const platform::FolderListing& listing = task->listing;
  const platform::FolderItem& item = listing.items[listing.order[index]];
  if (item.kind == platform::ItemKind::kFile &&
      !platform::SameFile(item.id, walk->own.planFile.id)) {
    FileEntry* file = AddFile(walk->catalogue, folder, listing.ViewOf(item), item.size);
    if (file == nullptr || !SetScannedId(walk->catalogue, file, item.id)) {
      return RESULT_OUT_OF_MEMORY;
    }
    file->direct = item.direct;
    file->oneName = item.oneName && !folder->throughLink;
    file->modified = item.modified;
    file->changed = item.changed;
    // With -m every file is measured once the manifest is sized.
    if (!walk->settings.manifest && !SurelyFitsAlone(walk->settings, item.size, folder->depth)) {
      walk->nearUnitSize.push_back(file);
    }
    return RESULT_NONE;
  }
  const std::string path = JoinPath(folder->path, listing.ViewOf(item));
  switch (item.kind) {
    case platform::ItemKind::kFile:
      // Named as the plan will be, not as the temporary it is written under for now.
      report::Tell(report::Event::kSkippedPlanFile,
                   JoinPath(folder->path, PlanFileName(walk->settings.planPath)));
      return RESULT_NONE;
    case platform::ItemKind::kOther:
      report::Tell(report::Event::kSkippedNotRegular, path);
      return RESULT_NONE;
    case platform::ItemKind::kUnholdable:
      walk->unholdableNames.push_back(path);
      return RESULT_NONE;
    case platform::ItemKind::kUnreadable:
      report::TellFailure(report::Event::kEntryUnreadable, path, item.error);
      return RESULT_SCAN_ERROR;
    case platform::ItemKind::kFolder:
      break;
  }
  // The units go where the user said, which may lie inside the tree being split.
  if (platform::SameFile(item.id, walk->own.destinationId)) {
    report::Tell(report::Event::kSkippedDestination, path);
    return RESULT_NONE;
  }
  if (IsOnTrail(walk->trail, item.id)) {
    report::Tell(report::Event::kSkippedLoop, path);
    return RESULT_NONE;
  }
  FolderEntry* child = AddFolder(walk->catalogue, path, folder);
  if (child == nullptr) return RESULT_OUT_OF_MEMORY;
  child->throughLink = folder->throughLink || !item.direct;
  // The listers have it in hand, unless it was left to the scan.
  ListingTask* childTask = task->children.empty() ? nullptr : task->children[index];
  if (childTask == nullptr) childTask = walk->pool->Add(path);
  bool skipped = false;
  const ResultCode result =
      ScanTree(walk, child, childTask, item.systemFolder ? &skipped : nullptr);
  if (result == RESULT_NONE && !skipped) ++walk->catalogue->folderCount;
  return result;
}

// Lists a folder and everything below it. A system folder whose listing fails (every Windows
// drive holds one) is skipped, where `skipped` is given, instead of failing the scan.
ResultCode ScanTree(TreeWalk* walk, FolderEntry* folder, ListingTask* task, bool* skipped) {
  if (platform::Interrupted()) {
    report::Tell(report::Event::kInterruptedScanning);
    return RESULT_SCAN_ERROR;
  }
  walk->pool->Await(task);
  if (task->status == platform::ListStatus::kOutOfMemory) return RESULT_OUT_OF_MEMORY;
  if (task->status != platform::ListStatus::kOk && skipped != nullptr) {
    report::Tell(report::Event::kSkippedSystemFolder, folder->path);
    *skipped = true;
    return RESULT_NONE;
  }
  if (task->status != platform::ListStatus::kOk) {
    report::TellFailure(report::Event::kFolderNotListed, folder->path, task->error);
    return RESULT_SCAN_ERROR;
  }
  for (const auto& [a, b] : task->listing.collisions) {
    walk->nameCollisions.emplace_back(JoinPath(folder->path, a), JoinPath(folder->path, b));
  }
  walk->trail.push_back(task->listing.self);
  for (std::size_t i = 0; i < task->listing.order.size(); ++i) {
    const ResultCode result = ScanItem(walk, folder, task, i);
    if (result != RESULT_NONE) return result;
  }
  walk->trail.pop_back();
  walk->pool->Release(task);
  return RESULT_NONE;
}

ResultCode MarkOversizeFiles(const Settings& settings, Catalogue* catalogue,
                             const std::vector<FileEntry*>& nearUnitSize) {
  ResultCode result = RESULT_NONE;
  std::int32_t& count = catalogue->oversizeCount;
  count = 0;
  // Counted as a unit will hold it, in whole clusters and with what its file system adds, so
  // that no unit ever overflows.
  const std::unique_ptr<MediumModel> model = MakeModel(settings, *catalogue);
  for (FileEntry* file : nearUnitSize) {
    if (!IsTooLarge(settings, model.get(), *file)) continue;
    file->unit = UNIT_IGNORED;
    ++count;
    if (count <= kOversizeLinesShown || settings.ignoreOversize) {
      report::TellPathCount(report::Event::kTooLarge, FilePath(*file),
                            static_cast<std::int64_t>(file->size));
      // Such a file is turned away by the file system, whatever the unit's size.
      if (settings.fileSystem == FileSystem::kFat32 && file->size > kFat32FileLimit) {
        report::Tell(report::Event::kFat32HoldsNoLargeFile);
      }
      if (!settings.ignoreOversize) result = RESULT_FILE_TOO_LARGE;
    }
  }
  // The files not listed are counted, so that the list doesn't look complete.
  if (!settings.ignoreOversize && count > kOversizeLinesShown) {
    report::TellCounts(report::Event::kMoreTooLarge, count - kOversizeLinesShown);
  }
  if (result != RESULT_NONE) report::Tell(report::Event::kHintIgnore);
  return result;
}

// Listers besides the scan itself, which lists too whenever it would wait: together one thread
// more than there are processors, so that a tree that is not in the cache has a folder being
// read while the others are described. On two processors that made cold scans faster and warm
// ones no slower; more listers made both slower.
int ListerCount() {
  const unsigned processors = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(processors, 1u, 8u));
}

}  // namespace

ResultCode ScanSource(const Settings& settings, const OwnFiles& own, Catalogue* catalogue) {
  report::Tell(report::Event::kScanning, settings.source);
  FolderEntry* root = AddFolder(catalogue, settings.source, nullptr);
  if (root == nullptr) return RESULT_OUT_OF_MEMORY;
  std::vector<FileEntry*> nearUnitSize;
  // Building paths and the trail allocates too; running out there ends the scan like an entry.
  try {
    ListingPool pool(ListerCount(), own.destinationId);
    TreeWalk walk{settings, own, catalogue, &pool, {}, {}, {}, {}};
    const ResultCode result = ScanTree(&walk, root, pool.Add(root->path), nullptr);
    if (result != RESULT_NONE) return result;
    // Such names can't be copied where Windows keeps them: said before anything is written.
    for (const std::string& path : walk.unholdableNames) {
      report::Tell(report::Event::kUnholdableName, path);
    }
    for (const auto& [a, b] : walk.nameCollisions) {
      report::Tell(report::Event::kNameCollision, a, b);
    }
    if (!walk.unholdableNames.empty()) return RESULT_UNHOLDABLE_NAMES;
    if (!walk.nameCollisions.empty()) return RESULT_NAME_COLLISIONS;
    nearUnitSize = std::move(walk.nearUnitSize);
    if (settings.manifest) {
      const ResultCode refused = RefuseManifestNames(*catalogue);
      if (refused != RESULT_NONE) return refused;
      SizeManifest(settings, catalogue);
      for (FileEntry* file = catalogue->fileHead; file != nullptr; file = NextFile(file)) {
        nearUnitSize.push_back(file);
      }
    }
  } catch (const std::bad_alloc&) {
    return RESULT_OUT_OF_MEMORY;
  }
  const ResultCode result = MarkOversizeFiles(settings, catalogue, nearUnitSize);
  if (result != RESULT_NONE) return result;
  // The catalogue lists only the files placed; those left out make it smaller.
  if (settings.manifest && catalogue->oversizeCount > 0) SizeManifest(settings, catalogue);
  return GroupLinkedNames(settings, catalogue);
}
