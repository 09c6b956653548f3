// The other names of a copy: hard links of it, made relative to their folders, and told by
// identity.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <shared_mutex>

#include "platform/platform.h"
#include "platform/posix/posix.h"

namespace platform {

CopyOutcome LinkNewFile(const std::string& from, const FileStamp& scanned, const Folder& copyFolder,
                        const std::string& copyName, const Folder& folder,
                        const std::string& name) {
  // The source's name still leads to the file the scan saw, so the copy holds its contents; no
  // link is followed where the scan saw none.
  struct stat st;
  if ((scanned.direct ? ::lstat(from.c_str(), &st) : ::stat(from.c_str(), &st)) != 0) {
    return Outcome(CopyStatus::kFailed, errno);
  }
  if (!posix::StillAsScanned(st, scanned)) return Outcome(CopyStatus::kChanged);
  // As a copy, no name is given once an ending signal has come.
  std::shared_lock<std::shared_mutex> lock = posix::ShareTemporariesLock();
  if (posix::EndingRequested()) posix::AwaitTheEnd(&lock);
  // Never replaces a name, and takes a link at the copy's name as it is, never what it leads to.
  if (::linkat(static_cast<int>(copyFolder.handle), copyName.c_str(),
               static_cast<int>(folder.handle), name.c_str(), 0) != 0) {
    return Outcome(CopyStatus::kFailed, errno);
  }
  return Outcome(CopyStatus::kCopied);
}

bool IdentityOf(const Folder& folder, const std::string& name, FileId* id, SystemError* error) {
  struct stat st;
  if (::fstatat(static_cast<int>(folder.handle), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    *error = errno;
    return false;
  }
  *id = posix::IdOf(st);
  return true;
}

}  // namespace platform
