#include "job/entries.h"

#include <new>
#include <vector>

#include "text/path_names.h"

FolderEntry* AddFolder(Catalogue* catalogue, const std::string& path, FolderEntry* parent) {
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
  if (catalogue->folderHead == nullptr) {
    catalogue->folderHead = folder;
  } else {
    folder->index = catalogue->folderTail->index + 1;
    catalogue->folderTail->next = folder;
  }
  catalogue->folderTail = folder;
  return folder;
}

FileEntry* AddFile(Catalogue* catalogue, FolderEntry* folder, std::string_view name,
                   std::uint64_t size) {
  char* storedName = static_cast<char*>(StoreBytes(catalogue, name.size() + 1, 1));
  void* place = StoreBytes(catalogue, sizeof(FileEntry), alignof(FileEntry));
  if (storedName == nullptr || place == nullptr) return nullptr;
  name.copy(storedName, name.size());
  storedName[name.size()] = '\0';
  FileEntry* file = new (place) FileEntry;
  file->name = storedName;
  file->size = size;
  file->folder = folder;
  if (catalogue->fileHead == nullptr) {
    catalogue->fileHead = file;
  } else {
    catalogue->fileTail->next = file;
  }
  catalogue->fileTail = file;
  ++catalogue->fileCount;
  return file;
}

std::string FilePath(const FileEntry& file) {
  return JoinPath(file.folder->path, file.name);
}

std::string UnitRelativePath(const FileEntry& file) {
  const std::string& folder = file.folder->path;
  const std::vector<std::size_t> ends = NameEnds(folder);
  std::string path;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    path += NameAt(folder, ends, i);
    path += '/';
  }
  path += file.name;
  return path;
}
