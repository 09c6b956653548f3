#include "planner/items.h"

#include "report/report.h"

namespace {

// The folder `depth` levels below the source (`sourceDepth` deep) that holds `folder`, or null
// when `folder` lies above it.
const FolderEntry* KeptFolder(const FolderEntry* folder, std::int32_t sourceDepth,
                              std::int32_t depth) {
  if (folder->depth - sourceDepth < depth) return nullptr;
  while (folder->depth > sourceDepth + depth) folder = folder->parent;
  return folder;
}

bool IsInside(const FolderEntry* folder, const FolderEntry* ancestor) {
  while (folder != nullptr && folder != ancestor) folder = folder->parent;
  return folder == ancestor;
}

std::uint64_t DataOf(const MediumModel& model, const Item& item) {
  std::uint64_t size = 0;
  ForEachFile(item, [&](const FileEntry* file) { size += model.DataBytes(file->size); });
  return size;
}

// A run of the list from `file` that lies inside `folder`, as an item.
Item RunInside(FileEntry* file, const FolderEntry* folder, FileEntry** next) {
  Item item{file, 0, 0};
  while (file != nullptr && IsInside(file->folder, folder)) {
    ++item.files;
    file = file->next;
  }
  *next = file;
  return item;
}

void AddItems(std::int32_t sourceDepth, MediumModel* model, FileEntry* first, FileEntry* end,
              std::int32_t depth, std::vector<Item>* items);

// A folder's run: kept whole where it fits a unit, else split one level further down.
void AddFolderItem(std::int32_t sourceDepth, MediumModel* model, const FolderEntry* folder,
                   Item item, std::int32_t depth, std::vector<Item>* items) {
  item.size = DataOf(*model, item);
  // Measured in unit 0 of a model that holds nothing: each trial is rolled back.
  if (ItemFits(model, 0, item)) {
    items->push_back(item);
    return;
  }
  report::Tell(report::Event::kSplitting, folder->path);
  FileEntry* end = item.first;
  for (std::uint32_t i = 0; i < item.files; ++i) end = end->next;
  AddItems(sourceDepth, model, item.first, end, depth + 1, items);
}

void AddItems(std::int32_t sourceDepth, MediumModel* model, FileEntry* first, FileEntry* end,
              std::int32_t depth, std::vector<Item>* items) {
  for (FileEntry* file = first; file != end;) {
    const FolderEntry* kept = KeptFolder(file->folder, sourceDepth, depth);
    if (kept == nullptr) {
      if (file->unit != UNIT_IGNORED) items->push_back(Item{file, 1, model->DataBytes(file->size)});
      file = file->next;
      continue;
    }
    FileEntry* next = nullptr;
    const Item run = RunInside(file, kept, &next);
    AddFolderItem(sourceDepth, model, kept, run, depth, items);
    file = next;
  }
}

}  // namespace

bool ItemFits(MediumModel* model, int unit, const Item& item) {
  if (item.files == 1) {
    return !model->SurelyTooFull(unit, *item.first) &&
           model->SizeWith(unit, *item.first) <= model->unitSize;
  }
  model->Checkpoint(unit);
  ForEachFile(item, [&](const FileEntry* file) { model->Add(unit, *file); });
  const bool fits = model->SizeOf(unit) <= model->unitSize;
  model->Rollback();
  return fits;
}

std::vector<Item> BuildItems(const Settings& settings, const Catalogue& catalogue,
                             MediumModel* model) {
  std::vector<Item> items;
  if (settings.keepDepth <= 0) {
    items.reserve(static_cast<std::size_t>(catalogue.fileCount));
    for (FileEntry* file = catalogue.fileHead; file != nullptr; file = file->next) {
      if (file->unit != UNIT_IGNORED) items.push_back(Item{file, 1, model->DataBytes(file->size)});
    }
    return items;
  }
  AddItems(catalogue.folderHead->depth, model, catalogue.fileHead, nullptr, settings.keepDepth,
           &items);
  // Folder items whose every file was left out hold nothing to place.
  std::erase_if(items, [](const Item& item) {
    bool any = false;
    ForEachFile(item, [&](const FileEntry*) { any = true; });
    return !any;
  });
  return items;
}
