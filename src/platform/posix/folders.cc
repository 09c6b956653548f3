// The destination's folders: opened relative to each other without following links, created
// private and given their sources' modes, owners and times once their unit is written.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/calls.h"
#include "platform/posix/posix.h"

namespace platform {
namespace posix {

bool IsMetadataRefused(int error) {
  return error == EPERM || error == ENOSYS || error == EOPNOTSUPP;
}

bool RunningAsRoot() {
  static const bool root = ::geteuid() == 0;
  return root;
}

bool ApplyMetadata(int fd, const struct stat& source, mode_t createdWith, std::int64_t group,
                   MetadataLoss* loss, int sourceFd) {
  mode_t mode = source.st_mode & 07777;
  // A new file is the process's own, in the group its folder gives; no chown is needed where
  // that is already the source's owner and group.
  static const uid_t self = ::geteuid();
  bool ownerKept =
      group >= 0 && source.st_uid == self && static_cast<std::int64_t>(source.st_gid) == group;
  if (!ownerKept && RunningAsRoot()) {
    if (posix::calls.fchown(fd, source.st_uid, source.st_gid) == 0) {
      ownerKept = true;
    } else if (IsMetadataRefused(errno) || errno == EINVAL) {
      // EINVAL: an owner the file system (or the user namespace) can't hold.
      loss->error = errno;
    } else {
      return false;
    }
  }
  if (!ownerKept && (mode & 07000) != 0) {
    // Setuid and sticky mean something only together with their owner, setgid with its group;
    // a sticky folder of the user's own stays sticky, which needs no privilege.
    struct stat now;
    const bool statted = posix::calls.fstat(fd, &now) == 0;
    if (!statted || now.st_uid != source.st_uid) mode &= ~mode_t{S_ISUID | S_ISVTX};
    if (!statted || now.st_gid != source.st_gid) mode &= ~mode_t{S_ISGID};
  }
  // The ACLs before the mode, which then keeps the mask they hold; and before the copy is named
  // or its folder opened to others.
  if (sourceFd >= 0 && !CopyAttributes(sourceFd, fd, &mode, loss)) return false;
  if (mode != createdWith && posix::calls.fchmod(fd, mode) != 0) {
    if (!IsMetadataRefused(errno)) return false;
    loss->error = errno;
  }
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  if (posix::calls.futimens(fd, times) != 0) {
    if (!IsMetadataRefused(errno)) return false;
    loss->error = errno;
  }
  return true;
}

}  // namespace posix

namespace {

// A file deleted while it was still open, which the FUSE library keeps under a name of its own
// (".fuse_hidden", then 16 hexadecimal digits) until it is closed: gone, for whoever lists the
// folder. A run makes such files for a moment (the probe of a unit's times), and a FUSE file
// system may show them a little after their last close.
bool IsDeletedWhileOpen(std::string_view name) {
  constexpr std::string_view kHidden = ".fuse_hidden";
  if (name.size() != kHidden.size() + 16 || name.substr(0, kHidden.size()) != kHidden) {
    return false;
  }
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(kHidden.size()), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string Join(const std::string& folder, const std::string& name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path += folder;
  path += '/';
  path += name;
  return path;
}

int Fd(const Folder& folder) {
  return static_cast<int>(folder.handle);
}

EntryState StateOf(const struct stat& st) {
  EntryState state;
  if (S_ISREG(st.st_mode)) {
    state.kind = EntryKind::kFile;
    state.size = static_cast<std::uint64_t>(st.st_size);
    state.modifiedSeconds = st.st_mtim.tv_sec;
    state.modifiedNanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  } else {
    state.kind = S_ISDIR(st.st_mode) ? EntryKind::kFolder : EntryKind::kOther;
  }
  return state;
}

}  // namespace

bool OpenDestination(const std::string& path, Folder* folder, std::string* failedPath,
                     SystemError* error) {
  // The destination and its parents are the user's: created as a plain mkdir -p would, links
  // followed.
  std::string prefix;
  for (std::size_t at = kFolderWalkStart; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    prefix.assign(path, 0, at);
    if (QueryPath(prefix) != PathKind::kMissing) continue;
    if (posix::calls.mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
      *error = errno;
      *failedPath = prefix;
      return false;
    }
  }
  const int fd = posix::calls.open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) {
    *error = errno;
    *failedPath = path;
    return false;
  }
  struct stat st;
  if (posix::calls.fstat(fd, &st) == 0) {
    folder->fileGroup = (st.st_mode & S_ISGID) != 0 ? st.st_gid : ::getegid();
  }
  folder->handle = fd;
  folder->path = path;
  return true;
}

OpenStatus OpenFolderIn(const Folder& parent, const std::string& name, CreateMode create,
                        Folder* folder, SystemError* error) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  OpenStatus status = OpenStatus::kOpened;
  int fd = posix::calls.openat(Fd(parent), name.c_str(), kFlags, 0);
  if (fd < 0 && errno == ENOENT) {
    if (create == CreateMode::kNone) {
      *error = ENOENT;
      return OpenStatus::kMissing;
    }
    const mode_t mode = create == CreateMode::kPrivate ? 0700 : 0755;
    if (posix::calls.mkdirat(Fd(parent), name.c_str(), mode) == 0) {
      status = OpenStatus::kCreated;
    } else if (errno != EEXIST) {
      *error = errno;
      return OpenStatus::kFailed;
    }
    fd = posix::calls.openat(Fd(parent), name.c_str(), kFlags, 0);
  }
  if (fd < 0) {
    // A link is refused as O_NOFOLLOW and O_DIRECTORY refuse it, as no folder.
    *error = errno == ELOOP ? ENOTDIR : errno;
    return OpenStatus::kFailed;
  }
  if (status == OpenStatus::kCreated && create == CreateMode::kPrivate &&
      (posix::Umask() & 0700) != 0 && posix::calls.fchmod(fd, 0700) != 0) {
    *error = errno;
    posix::calls.close(fd);
    return OpenStatus::kFailed;
  }
  // The group a file made here gets: the folder's own where it is setgid.
  struct stat st;
  folder->fileGroup = -1;
  if (posix::calls.fstat(fd, &st) == 0) {
    folder->fileGroup = (st.st_mode & S_ISGID) != 0 ? st.st_gid : ::getegid();
  }
  folder->handle = fd;
  folder->path = Join(parent.path, name);
  return status;
}

void CloseFolder(Folder* folder) {
  if (folder->handle >= 0) posix::calls.close(Fd(*folder));
  folder->handle = -1;
  folder->path.clear();
  folder->fileGroup = -1;
}

bool CopyFolderMetadata(const std::string& source, const Folder& folder, MetadataLoss* loss,
                        SystemError* error) {
  // Opened for its attributes and ACLs, where it may be read (a folder above the source may
  // let the run pass through it only: then its mode, owner and times are all it gives).
  const int from = posix::calls.open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  struct stat st;
  struct stat now;
  // A folder made inside a setgid one is setgid too: its mode is read, not assumed.
  const bool ok =
      (from >= 0 ? posix::calls.fstat(from, &st) : posix::calls.stat(source.c_str(), &st)) == 0 &&
      posix::calls.fstat(Fd(folder), &now) == 0 &&
      posix::ApplyMetadata(Fd(folder), st, now.st_mode & 07777, now.st_gid, loss, from);
  if (!ok) *error = errno;
  if (from >= 0) posix::calls.close(from);
  return ok;
}

bool ReadFolder(const Folder& folder, std::vector<FolderEntryState>* entries, SystemError* error) {
  entries->clear();
  const int fd = posix::calls.openat(Fd(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (dir == nullptr) {
    *error = errno;
    if (fd >= 0) posix::calls.close(fd);
    return false;
  }
  bool ok = true;
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      ok = errno == 0;
      *error = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || IsDeletedWhileOpen(name)) continue;
    struct stat st;
    if (posix::calls.fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      ok = false;
      *error = errno;
      break;
    }
    entries->push_back(FolderEntryState{std::string(name), StateOf(st)});
  }
  ::closedir(dir);
  std::sort(entries->begin(), entries->end(),
            [](const FolderEntryState& a, const FolderEntryState& b) { return a.name < b.name; });
  return ok;
}

bool RemoveFileIn(const Folder& folder, const std::string& name, SystemError* error) {
  if (posix::calls.unlinkat(Fd(folder), name.c_str(), 0) == 0) return true;
  *error = errno;
  return false;
}

bool RestrictToOwner(const Folder& folder, SystemError* error) {
  // A file system that keeps no permissions (FAT) has none to narrow.
  if (posix::calls.fchmod(Fd(folder), 0700) == 0 || posix::IsMetadataRefused(errno)) return true;
  *error = errno;
  return false;
}

bool SyncFileSystem(const Folder& folder, SystemError* error) {
  if (posix::calls.syncfs(Fd(folder)) == 0) return true;
  *error = errno;
  return false;
}

}  // namespace platform
