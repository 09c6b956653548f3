#include "catalogue/scan.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "catalogue/listing_pool.h"
#include "planner/medium.h"
#include "platform/platform.h"
#include "text/escape.h"
#include "text/reason.h"
#include "text/size_text.h"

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

void Skip(const std::string& path, const char* why) {
  std::printf("Skipping \"%s\" (%s)\n", Shown(path).c_str(), why);
}

std::string JoinPath(const std::string& folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path += folder;
  // A root ("/", "D:\") ends in its separator already.
  if (path.empty() || path.back() != platform::kPathSeparator) path += platform::kPathSeparator;
  path += name;
  return path;
}

// The walk's state: the listers working ahead of it, and the folders above the current one.
struct Walk {
  Job* job;
  ListingPool* pool;
  FolderTrail trail;
  // Files that may not fit even an empty unit, in list order: the scan tells the rest as it
  // goes, these are measured once the catalogue is whole.
  std::vector<FileEntry*> nearUnitSize;
};

ResultCode ScanTree(Walk* walk, FolderEntry* folder, ListingTask* task, bool* skipped);

ResultCode ScanItem(Walk* walk, FolderEntry* folder, ListingTask* task, std::size_t index) {
  Job* job = walk->job;
  const platform::FolderListing& listing = task->listing;
  const platform::FolderItem& item = listing.items[listing.order[index]];
  if (item.kind == platform::ItemKind::kFile && !platform::SameFile(item.id, job->planFile.id)) {
    FileEntry* file = AddFile(job, folder, listing.ViewOf(item), item.size);
    if (file == nullptr) return RESULT_OUT_OF_MEMORY;
    file->direct = item.direct;
    file->device = item.id.device;
    file->inode = item.id.inode;
    file->modified = item.modified;
    if (!SurelyFitsAlone(*job, item.size, folder->depth)) walk->nearUnitSize.push_back(file);
    return RESULT_NONE;
  }
  const std::string path = JoinPath(folder->path, listing.ViewOf(item));
  switch (item.kind) {
    case platform::ItemKind::kFile:
      Skip(path, "the plan file");
      return RESULT_NONE;
    case platform::ItemKind::kOther:
      Skip(path, "not a regular file");
      return RESULT_NONE;
    case platform::ItemKind::kUnholdable:
      job->unholdableNames.push_back(path);
      return RESULT_NONE;
    case platform::ItemKind::kUnreadable:
      std::printf("Couldn't read \"%s\"\n", Shown(path).c_str());
      PrintReason(item.error);
      return RESULT_SCAN_ERROR;
    case platform::ItemKind::kFolder:
      break;
  }
  // The units go where the user said, which may lie inside the tree being split.
  if (platform::SameFile(item.id, job->destinationId)) {
    Skip(path, "the destination folder");
    return RESULT_NONE;
  }
  if (IsOnTrail(walk->trail, item.id)) {
    Skip(path, "folder loop");
    return RESULT_NONE;
  }
  FolderEntry* child = AddFolder(job, path, folder);
  if (child == nullptr) return RESULT_OUT_OF_MEMORY;
  // The listers have it in hand, unless it was left to the scan.
  ListingTask* childTask = task->children.empty() ? nullptr : task->children[index];
  if (childTask == nullptr) childTask = walk->pool->Add(path);
  bool skipped = false;
  const ResultCode result =
      ScanTree(walk, child, childTask, item.systemFolder ? &skipped : nullptr);
  if (result == RESULT_NONE && !skipped) ++job->folderCount;
  return result;
}

// Lists a folder and everything below it. A system folder whose listing fails (every Windows
// drive holds one) is skipped, where `skipped` is given, instead of failing the scan.
ResultCode ScanTree(Walk* walk, FolderEntry* folder, ListingTask* task, bool* skipped) {
  Job* job = walk->job;
  if (platform::Interrupted()) {
    std::printf("Interrupted by the user\n");
    return RESULT_SCAN_ERROR;
  }
  walk->pool->Await(task);
  if (task->status == platform::ListStatus::kOutOfMemory) return RESULT_OUT_OF_MEMORY;
  if (task->status != platform::ListStatus::kOk && skipped != nullptr) {
    Skip(folder->path, "a system folder that can't be read");
    *skipped = true;
    return RESULT_NONE;
  }
  if (task->status != platform::ListStatus::kOk) {
    std::printf("Couldn't list folder \"%s\"\n", Shown(folder->path).c_str());
    PrintReason(task->error);
    return RESULT_SCAN_ERROR;
  }
  for (const auto& [a, b] : task->listing.collisions) {
    job->nameCollisions.emplace_back(JoinPath(folder->path, a), JoinPath(folder->path, b));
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

ResultCode MarkOversizeFiles(Job* job, const std::vector<FileEntry*>& nearUnitSize) {
  ResultCode result = RESULT_NONE;
  job->oversizeCount = 0;
  // Counted as a unit will hold it, in whole clusters and with what its file system adds, so
  // that no unit ever overflows.
  MediumModel model;
  StartModel(*job, &model);
  for (FileEntry* file : nearUnitSize) {
    if (!IsTooLarge(&model, *file)) continue;
    file->unit = UNIT_IGNORED;
    ++job->oversizeCount;
    if (job->oversizeCount <= kOversizeLinesShown || job->ignoreOversize) {
      std::printf("File larger than unit: \"%s\" (%s bytes)\n", Shown(FilePath(*file)).c_str(),
                  FormatCount(static_cast<std::int64_t>(file->size)).c_str());
      if (!job->ignoreOversize) result = RESULT_FILE_TOO_LARGE;
    }
  }
  // The files not listed are counted, so that the list doesn't look complete.
  if (!job->ignoreOversize && job->oversizeCount > kOversizeLinesShown) {
    std::printf("... and %s more\n", FormatCount(job->oversizeCount - kOversizeLinesShown).c_str());
  }
  return result;
}

// Listers besides the scan itself, which lists too whenever it would wait: together one thread
// for each processor.
int ListerCount() {
  const unsigned processors = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(processors, 2u, 8u)) - 1;
}

ResultCode Scan(Job* job, FolderEntry* folder, std::vector<FileEntry*>* nearUnitSize) {
  // Building paths and the trail allocates too; running out there ends the scan like an entry.
  try {
    ListingPool pool(ListerCount(), job->destinationId);
    Walk walk{job, &pool, {}, {}};
    const ResultCode result = ScanTree(&walk, folder, pool.Add(folder->path), nullptr);
    if (nearUnitSize != nullptr) *nearUnitSize = std::move(walk.nearUnitSize);
    return result;
  } catch (const std::bad_alloc&) {
    return RESULT_OUT_OF_MEMORY;
  }
}

}  // namespace

FolderEntry* AddFolder(Job* job, const std::string& path, FolderEntry* parent) {
  FolderEntry* folder = new (std::nothrow) FolderEntry;
  if (folder == nullptr) return nullptr;
  try {
    folder->path = path;
  } catch (const std::bad_alloc&) {
    delete folder;
    return nullptr;
  }
  folder->parent = parent;
  if (parent != nullptr) {
    // The parent's path, a separator (a root has its own) and the name.
    folder->depth = parent->depth + 1;
    folder->nameAt = static_cast<std::uint32_t>(
        parent->path.size() + (parent->path.back() == platform::kPathSeparator ? 0 : 1));
  } else {
    const std::vector<std::size_t> ends = NameEnds(folder->path);
    folder->depth = static_cast<std::int32_t>(ends.size());
    if (!ends.empty()) {
      folder->nameAt = static_cast<std::uint32_t>(
          NameAt(folder->path, ends, ends.size() - 1).data() - folder->path.data());
    }
  }
  if (job->folderHead == nullptr) {
    job->folderHead = folder;
  } else {
    folder->index = job->folderTail->index + 1;
    job->folderTail->next = folder;
  }
  job->folderTail = folder;
  return folder;
}

FileEntry* AddFile(Job* job, FolderEntry* folder, std::string_view name, std::uint64_t size) {
  char* storedName = static_cast<char*>(StoreBytes(job, name.size() + 1, 1));
  void* place = StoreBytes(job, sizeof(FileEntry), alignof(FileEntry));
  if (storedName == nullptr || place == nullptr) return nullptr;
  name.copy(storedName, name.size());
  storedName[name.size()] = '\0';
  FileEntry* file = new (place) FileEntry;
  file->name = storedName;
  file->size = size;
  file->folder = folder;
  if (job->fileHead == nullptr) {
    job->fileHead = file;
  } else {
    job->fileTail->next = file;
  }
  job->fileTail = file;
  ++job->fileCount;
  return file;
}

std::vector<std::size_t> NameEnds(const std::string& path) {
  std::vector<std::size_t> ends;
  for (std::size_t at = platform::kMappedPrefixLength; at < path.size(); ++at) {
    if (path[at] == platform::kPathSeparator) continue;
    std::size_t end = path.find(platform::kPathSeparator, at);
    if (end == std::string::npos) end = path.size();
    ends.push_back(end);
    at = end;
  }
  return ends;
}

std::string_view NameAt(const std::string& path, const std::vector<std::size_t>& ends,
                        std::size_t index) {
  std::size_t start = index == 0 ? platform::kMappedPrefixLength : ends[index - 1];
  while (path[start] == platform::kPathSeparator) ++start;
  return std::string_view(path).substr(start, ends[index] - start);
}

std::int32_t PathDepth(const std::string& path) {
  return static_cast<std::int32_t>(NameEnds(path).size());
}

std::string FilePath(const FileEntry& file) {
  return JoinPath(file.folder->path, file.name);
}

ResultCode ScanSource(Job* job) {
  std::printf("* Scanning \"%s\"\n", Shown(job->source).c_str());
  FolderEntry* root = AddFolder(job, job->source, nullptr);
  if (root == nullptr) return RESULT_OUT_OF_MEMORY;
  std::vector<FileEntry*> nearUnitSize;
  const ResultCode result = Scan(job, root, &nearUnitSize);
  if (result != RESULT_NONE) return result;
  // Such names can't be copied where Windows keeps them: said before anything is written.
  for (const std::string& path : job->unholdableNames) {
    std::printf("\"%s\" is a name Windows can't hold\n", Shown(path).c_str());
  }
  for (const auto& [a, b] : job->nameCollisions) {
    std::printf("\"%s\" and \"%s\" would be one file on Windows\n", Shown(a).c_str(),
                Shown(b).c_str());
  }
  if (!job->unholdableNames.empty() || !job->nameCollisions.empty()) return RESULT_COPY_FAILED;
  return MarkOversizeFiles(job, nearUnitSize);
}

ResultCode ScanFolder(Job* job, FolderEntry* folder) {
  return Scan(job, folder, nullptr);
}
