// Listing a source folder: every entry, described with links followed, in byte order.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/calls.h"
#include "platform/posix/posix.h"

namespace platform {
namespace {

// Entries are read many at a time: a folder of thousands of files takes a few calls, not one
// for every few dozen.
constexpr std::size_t kEntryBufferBytes = std::size_t{1} << 16;

// Only what the scan keeps is asked for, so that a file system that must work for the rest
// (a network one) need not; an automount point is described, not mounted, as by fstatat.
constexpr unsigned kWanted =
    STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME;
constexpr int kDescribeFlags = AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT;

// A link that leads nowhere a file can be: to nothing, round in a circle, through a file, or
// to a name too long to resolve.
bool IsUnresolvable(int error) {
  return error == ENOENT || error == ELOOP || error == ENOTDIR || error == ENAMETOOLONG;
}

FileId IdOf(const struct statx& st) {
  return FileId{static_cast<std::uint64_t>(makedev(st.stx_dev_major, st.stx_dev_minor)), st.stx_ino,
                true};
}

// The same count posix::Nanoseconds makes of a stat's time, which the copy compares with.
std::int64_t Nanoseconds(const struct statx_timestamp& time) {
  return time.tv_sec * 1000000000LL + time.tv_nsec;
}

// Fills in what the entry is, links followed. Returns false, with errno set, when the folder
// can't be read properly; an entry that vanished since it was listed is dropped.
bool DescribeItem(int folderFd, const char* name, unsigned char type, FolderItem* item,
                  bool* vanished) {
  struct statx st;
  if (posix::calls.statx(folderFd, name, kDescribeFlags, kWanted, &st) == 0) {
    if (S_ISREG(st.stx_mode)) {
      item->kind = ItemKind::kFile;
      item->size = st.stx_size;
      item->id = IdOf(st);
      item->modified = Nanoseconds(st.stx_mtime);
      item->changed = Nanoseconds(st.stx_ctime);
      item->direct = type == DT_REG;
      item->oneName = (st.stx_mask & STATX_NLINK) != 0 && st.stx_nlink == 1;
    } else if (S_ISDIR(st.stx_mode)) {
      item->kind = ItemKind::kFolder;
      item->id = IdOf(st);
      item->direct = type == DT_DIR;
    }
    return true;
  }
  const int error = errno;
  if (posix::calls.statx(folderFd, name, kDescribeFlags | AT_SYMLINK_NOFOLLOW, STATX_TYPE, &st) !=
      0) {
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

// Describes one entry and appends it to the listing. Returns false, with errno set, as
// DescribeItem does.
bool AddEntry(int fd, const char* name, unsigned char type, FolderListing* listing) {
  const std::string_view view = name;
  if (view == "." || view == "..") return true;
  // Described in the order the folder keeps its entries, which is kinder to the caches than
  // name order; sorted afterwards, by index.
  FolderItem item;
  bool vanished = false;
  if (!DescribeItem(fd, name, type, &item, &vanished)) return false;
  if (vanished) return true;
  item.nameAt = static_cast<std::uint32_t>(listing->names.size());
  item.nameLength = static_cast<std::uint32_t>(view.size());
  listing->names.insert(listing->names.end(), view.begin(), view.end());
  listing->names.push_back('\0');
  listing->items.push_back(item);
  return true;
}

ListStatus ReadEntries(int fd, FolderListing* listing, SystemError* error) {
  struct stat self;
  if (posix::calls.fstat(fd, &self) != 0) {
    *error = errno;
    return ListStatus::kFailed;
  }
  listing->self = posix::IdOf(self);
  // On the stack: nothing to allocate for each folder, nor to fail for want of memory, and
  // nothing a thread must free when it ends.
  alignas(struct dirent64) char buffer[kEntryBufferBytes];
  for (;;) {
    const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      *error = errno;
      return ListStatus::kFailed;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (!AddEntry(fd, entry->d_name, entry->d_type, listing)) {
        *error = errno;
        return ListStatus::kFailed;
      }
    }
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
  const int fd = posix::calls.open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) {
    *error = errno;
    return IsOutOfMemory(errno) ? ListStatus::kOutOfMemory : ListStatus::kFailed;
  }
  ListStatus status;
  try {
    status = ReadEntries(fd, listing, error);
  } catch (const std::bad_alloc&) {
    status = ListStatus::kOutOfMemory;
  }
  posix::calls.close(fd);
  return status;
}

}  // namespace platform
