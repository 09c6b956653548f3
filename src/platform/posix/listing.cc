// Listing a source folder: every entry, described with links followed, in byte order.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/calls.h"
#include "platform/posix/posix.h"

namespace platform {
namespace {

// A link that leads nowhere a file can be: to nothing, round in a circle, through a file, or
// to a name too long to resolve.
bool IsUnresolvable(int error) {
  return error == ENOENT || error == ELOOP || error == ENOTDIR || error == ENAMETOOLONG;
}

// Fills in what the entry is, links followed. Returns false, with errno set, when the folder
// can't be read properly; an entry that vanished since it was listed is dropped.
bool DescribeItem(int folderFd, const char* name, unsigned char type, FolderItem* item,
                  bool* vanished) {
  struct stat st;
  if (posix::calls.fstatat(folderFd, name, &st, 0) == 0) {
    if (S_ISREG(st.st_mode)) {
      item->kind = ItemKind::kFile;
      item->size = static_cast<std::uint64_t>(st.st_size);
      item->id = posix::IdOf(st);
      item->modified = posix::Nanoseconds(st.st_mtim);
      item->changed = posix::Nanoseconds(st.st_ctim);
      item->direct = type == DT_REG;
    } else if (S_ISDIR(st.st_mode)) {
      item->kind = ItemKind::kFolder;
      item->id = posix::IdOf(st);
    }
    return true;
  }
  const int error = errno;
  struct stat link;
  if (posix::calls.fstatat(folderFd, name, &link, AT_SYMLINK_NOFOLLOW) != 0) {
    // Not even the entry itself can be looked at: the folder can't be searched.
    *vanished = errno == ENOENT;
    return *vanished;
  }
  if (!IsUnresolvable(error)) {
    item->kind = ItemKind::kUnreadable;
    item->error = error;
  }
  return true;
}

ListStatus ReadEntries(DIR* dir, FolderListing* listing, SystemError* error) {
  struct stat self;
  if (posix::calls.fstat(::dirfd(dir), &self) != 0) {
    *error = errno;
    return ListStatus::kFailed;
  }
  listing->self = posix::IdOf(self);
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Described in the order the folder keeps its entries, which is kinder to the caches than
    // name order; sorted afterwards, by index.
    FolderItem item;
    bool vanished = false;
    if (!DescribeItem(::dirfd(dir), entry->d_name, entry->d_type, &item, &vanished)) {
      *error = errno;
      return ListStatus::kFailed;
    }
    if (vanished) continue;
    item.nameAt = static_cast<std::uint32_t>(listing->names.size());
    item.nameLength = static_cast<std::uint32_t>(name.size());
    listing->names.insert(listing->names.end(), name.begin(), name.end());
    listing->names.push_back('\0');
    listing->items.push_back(item);
  }
  // readdir gives no entry both at the end and on an error; only errno tells them apart.
  if (errno != 0) {
    *error = errno;
    return ListStatus::kFailed;
  }
  listing->order.resize(listing->items.size());
  for (std::uint32_t i = 0; i < listing->order.size(); ++i) listing->order[i] = i;
  const char* names = listing->names.data();
  const std::vector<FolderItem>& items = listing->items;
  std::sort(listing->order.begin(), listing->order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::strcmp(names + items[a].nameAt, names + items[b].nameAt) < 0;
  });
  return ListStatus::kOk;
}

}  // namespace

ListStatus ListFolder(const std::string& path, FolderListing* listing, SystemError* error) {
  listing->names.clear();
  listing->items.clear();
  listing->order.clear();
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    *error = errno;
    return IsOutOfMemory(errno) ? ListStatus::kOutOfMemory : ListStatus::kFailed;
  }
  ListStatus status;
  try {
    status = ReadEntries(dir, listing, error);
  } catch (const std::bad_alloc&) {
    status = ListStatus::kOutOfMemory;
  }
  ::closedir(dir);
  return status;
}

}  // namespace platform
