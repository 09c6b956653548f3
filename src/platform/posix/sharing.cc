// What keeps a shared destination safe from other users and other runs: a lock on the
// destination, the owner of a folder found there, and the metadata of copies kept by -r.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/calls.h"
#include "platform/posix/posix.h"

namespace platform {

bool LockFolder(Folder* folder, bool* busy, SystemError* error) {
  *busy = false;
  if (::flock(static_cast<int>(folder->handle), LOCK_EX | LOCK_NB) == 0) return true;
  if (errno == EWOULDBLOCK) {
    *busy = true;
    return false;
  }
  // A file system that keeps no locks (some network shares) leaves the second fence, each
  // unit folder claimed by making it.
  if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) return true;
  *error = errno;
  return false;
}

namespace {

// File systems whose owners and modes are the mount's, the same for every folder (FAT, exFAT,
// NTFS, FUSE, SMB): who may write there was settled when it was mounted, and no folder's owner
// or mode tells more.
bool OwnersAreTheMounts(int fd) {
  constexpr unsigned long kKinds[] = {0x4d44,     0x2011bab0, 0x7366746e, 0x5346544e,
                                      0x65735546, 0x517b,     0xff534d42, 0xfe534d42};
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  for (const unsigned long kind : kKinds) {
    if (static_cast<unsigned long>(fs.f_type) == kind) return true;
  }
  return false;
}

}  // namespace

bool FolderIsOurs(const Folder& folder) {
  const int fd = static_cast<int>(folder.handle);
  struct stat st;
  if (posix::calls.fstat(fd, &st) != 0) return false;
  return (st.st_uid == ::geteuid() && (st.st_mode & 022) == 0) || OwnersAreTheMounts(fd);
}

bool RestoreFileMetadata(const std::string& source, const Folder& folder, const std::string& name,
                         MetadataLoss* loss, SystemError* error) {
  const int fd = posix::calls.openat(static_cast<int>(folder.handle), name.c_str(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  struct stat want;
  struct stat now;
  bool ok =
      fd >= 0 && posix::calls.stat(source.c_str(), &want) == 0 && posix::calls.fstat(fd, &now) == 0;
  if (ok) {
    const bool ownerDiffers =
        posix::RunningAsRoot() && (now.st_uid != want.st_uid || now.st_gid != want.st_gid);
    // The special bits go where the owner can't be kept, so only the permission bits are
    // compared where the owner differs anyway.
    const mode_t kept = ownerDiffers || now.st_uid != want.st_uid ? 0777 : 07777;
    if (ownerDiffers || (now.st_mode & kept) != (want.st_mode & kept)) {
      ok = posix::ApplyMetadata(fd, want, now.st_mode & 07777, now.st_gid, loss);
    }
  }
  if (!ok) *error = errno;
  if (fd >= 0) posix::calls.close(fd);
  return ok;
}

}  // namespace platform
