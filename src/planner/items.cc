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

std::uint64_t DataOf(const LinkGroups& links, const MediumModel& model, const Item& item) {
  std::uint64_t size = 0;
  ForEachFile(links, item, [&](const FileEntry* file) { size += model.DataOf(*file); });
  return size;
}

// A run of the list from `file` that lies inside `folder`, as an item.
Item RunInside(FileEntry* file, const FolderEntry* folder, FileEntry** next) {
  Item item{file, 0, 0};
  while (file != nullptr && IsInside(file->folder, folder)) {
    ++item.files;
    file = NextFile(file);
  }
  *next = file;
  return item;
}

// What building the items works with.
struct Building {
  const LinkGroups& links;
  std::int32_t sourceDepth;
  MediumModel* model;
  std::vector<Item>* items;
};

void AddItems(const Building& building, FileEntry* first, FileEntry* end, std::int32_t depth);

// A folder's run: kept whole where it fits a unit, else split one level further down.
void AddFolderItem(const Building& building, const FolderEntry* folder, Item item,
                   std::int32_t depth) {
  item.size = DataOf(building.links, *building.model, item);
  // Measured in unit 0 of a model that holds nothing: each trial is rolled back.
  if (ItemFits(building.links, building.model, 0, item)) {
    building.items->push_back(item);
    return;
  }
  report::Tell(report::Event::kSplitting, folder->path);
  FileEntry* end = item.first;
  for (std::uint32_t i = 0; i < item.files; ++i) end = NextFile(end);
  AddItems(building, item.first, end, depth + 1);
}

// A file placed on its own, unless it was left out or goes with its first name.
bool PlacedOnItsOwn(const FileEntry& file) {
  return file.unit != UNIT_IGNORED && !IsLaterName(file);
}

void AddItems(const Building& building, FileEntry* first, FileEntry* end, std::int32_t depth) {
  for (FileEntry* file = first; file != end;) {
    const FolderEntry* kept = KeptFolder(file->folder, building.sourceDepth, depth);
    if (kept == nullptr) {
      if (PlacedOnItsOwn(*file)) building.items->push_back(FileItem(*building.model, file));
      file = NextFile(file);
      continue;
    }
    FileEntry* next = nullptr;
    const Item run = RunInside(file, kept, &next);
    AddFolderItem(building, kept, run, depth);
    file = next;
  }
}

}  // namespace

Item FileItem(const MediumModel& model, FileEntry* file) {
  return Item{file, 1, model.DataOf(*file)};
}

bool ItemFits(const LinkGroups& links, MediumModel* model, int unit, const Item& item) {
  if (item.files == 1 && item.first->link == 0) {
    return !model->SurelyTooFull(unit, *item.first) &&
           model->SizeWith(unit, *item.first) <= model->unitSize;
  }
  model->Checkpoint(unit);
  ForEachFile(links, item, [&](const FileEntry* file) { model->Add(unit, *file); });
  const bool fits = model->SizeOf(unit) <= model->unitSize;
  model->Rollback();
  return fits;
}

std::vector<Item> BuildItems(const Settings& settings, const Catalogue& catalogue,
                             MediumModel* model) {
  std::vector<Item> items;
  if (settings.keepDepth <= 0) {
    items.reserve(static_cast<std::size_t>(catalogue.fileCount));
    for (FileEntry* file = catalogue.fileHead; file != nullptr; file = NextFile(file)) {
      if (PlacedOnItsOwn(*file)) items.push_back(FileItem(*model, file));
    }
    return items;
  }
  AddItems(Building{catalogue.links, catalogue.folderHead->depth, model, &items},
           catalogue.fileHead, nullptr, settings.keepDepth);
  // Folder items whose every file was left out, or goes with a name elsewhere, hold nothing to
  // place.
  std::erase_if(items, [&](const Item& item) {
    bool any = false;
    ForEachFile(catalogue.links, item, [&](const FileEntry*) { any = true; });
    return !any;
  });
  return items;
}
