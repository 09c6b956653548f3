/*
 * Adds folder and file entries to a catalogue and rebuilds their paths. Each folder is allocated
 * on its own and appended to the folder list with its list index, depth and name offset. A file's
 * name is copied, NUL-terminated, into the catalogue's store, and its entry is taken from the file
 * blocks that NextFile walks. Devices are stored once in the catalogue, and each file keeps only
 * its place in that list.
 */
#include "job/entries.h"

#include <new>
#include <vector>

#include "text/path_names.h"

FolderEntry* AddFolder(Catalogue* catalogue, const std::string& path, FolderEntry* parent) {
  FolderEntry* folder = new (std::nothrow) FolderEntry;
  if (folder == nullptr) return nullptr;
  // Copying the path can throw; the folder is freed before it is linked in, so nothing leaks.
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
    // For example, the parent "/home" gives a child "/home/me" nameAt 6, and the parent "/" gives
    // nameAt 1.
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
    // The first folder keeps index 0; each later one takes the tail's index plus one.
    folder->index = catalogue->folderTail->index + 1;
    catalogue->folderTail->next = folder;
  }
  catalogue->folderTail = folder;
  return folder;
}

FileEntry* AddFile(Catalogue* catalogue, FolderEntry* folder, std::string_view name,
                   std::uint64_t size) {
  char* storedName = static_cast<char*>(StoreBytes(catalogue, name.size() + 1, 1));
  // If the entry can't be had after this, the name's bytes stay unused until the store is freed.
  if (storedName == nullptr) return nullptr;
  FileEntry* file = NewFileEntry(catalogue);
  if (file == nullptr) return nullptr;
  name.copy(storedName, name.size());
  storedName[name.size()] = '\0';
  file->name = storedName;
  file->size = size;
  file->folder = folder;
  // Only the head is set, because later entries follow it in their block and NextFile finds them.
  if (catalogue->fileHead == nullptr) catalogue->fileHead = file;
  ++catalogue->fileCount;
  return file;
}

bool SetScannedId(Catalogue* catalogue, FileEntry* file, const platform::FileId& id) {
  std::vector<std::uint64_t>& devices = catalogue->devices;
  // Files come folder by folder: the device is most often the last one met.
  std::size_t place = devices.size();
  while (place > 0 && devices[place - 1] != id.device) --place;
  if (place == 0) {
    try {
      devices.push_back(id.device);
    } catch (const std::bad_alloc&) {
      return false;
    }
    place = devices.size();
  }
  // The search leaves `place` one past the match, so this is a 0-based index.
  file->device = static_cast<std::uint32_t>(place - 1);
  file->inode = id.inode;
  return true;
}

platform::FileId ScannedId(const Catalogue& catalogue, const FileEntry& file) {
  return {catalogue.devices[file.device], file.inode, true};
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
    // Each folder name gets a trailing '/', so the root itself never appears and the file name
    // comes last.
    path += '/';
  }
  path += file.name;
  return path;
}
