// Reading a unit to prove it: files hashed as the device holds them, manifests read and
// written beside the copies.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <new>

#include "platform/platform.h"
#include "platform/posix/calls.h"
#include "platform/posix/posix.h"
#include "platform/sha256.h"

namespace platform {
namespace {

constexpr std::size_t kLargestRead = std::size_t{1} << 20;

ReadStatus Missing(int error) {
  return error == ENOENT || error == ENOTDIR ? ReadStatus::kMissing
         : error == ELOOP                    ? ReadStatus::kNotAFile
                                             : ReadStatus::kFailed;
}

// Opens a regular file below `folder` to read it, no link followed at its end; -1 and the
// status otherwise.
int OpenToRead(const Folder& folder, const std::string& name, bool fromDevice, std::uint64_t* size,
               ReadStatus* status, SystemError* error) {
  // Reading leaves the file's last access as it was, where the run may (its owner, or root): a
  // check changes nothing on the folder it reads.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
  const int folderFd = static_cast<int>(folder.handle);
  int fd = posix::calls.openat(folderFd, name.c_str(), kFlags | O_NOATIME, 0);
  if (fd < 0 && errno == EPERM) fd = posix::calls.openat(folderFd, name.c_str(), kFlags, 0);
  if (fd < 0) {
    *error = errno;
    *status = Missing(errno);
    return -1;
  }
  struct stat st;
  const bool statted = posix::calls.fstat(fd, &st) == 0;
  if (!statted || !S_ISREG(st.st_mode)) {
    *error = statted ? 0 : errno;
    *status = statted ? ReadStatus::kNotAFile : ReadStatus::kFailed;
    posix::calls.close(fd);
    return -1;
  }
  *size = static_cast<std::uint64_t>(st.st_size);
  // Clean pages only go, so what is read next comes from the device.
  if (fromDevice) ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  *status = ReadStatus::kRead;
  return fd;
}

// Reads `fd` to its end, handing each piece to `take`.
ReadStatus ReadAll(int fd, std::uint64_t size, SystemError* error,
                   const std::function<void(const char*, std::size_t)>& take) {
  const std::size_t length = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(size + 1, 4096, static_cast<std::uint64_t>(kLargestRead)));
  const std::unique_ptr<char[]> buffer(new (std::nothrow) char[length]);
  if (buffer == nullptr) return ReadStatus::kOutOfMemory;
  for (;;) {
    const ssize_t got = posix::calls.read(fd, buffer.get(), length);
    if (got < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return ReadStatus::kFailed;
    }
    if (got == 0) return ReadStatus::kRead;
    take(buffer.get(), static_cast<std::size_t>(got));
  }
}

}  // namespace

ReadStatus ReadPiecesIn(const Folder& folder, const std::string& name, bool fromDevice,
                        const std::function<void(const char*, std::size_t)>& take,
                        SystemError* error) {
  std::uint64_t size = 0;
  ReadStatus status = ReadStatus::kFailed;
  const int fd = OpenToRead(folder, name, fromDevice, &size, &status, error);
  if (fd < 0) return status;
  try {
    status = ReadAll(fd, size, error, take);
  } catch (...) {
    posix::calls.close(fd);
    throw;
  }
  posix::calls.close(fd);
  return status;
}

bool StartReading(const std::string& path, std::uint64_t length, bool fromDevice) {
  const int fd =
      posix::calls.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0);
  if (fd < 0) return false;
  const bool dropped = fromDevice && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::posix_fadvise(fd, 0, static_cast<off_t>(length), POSIX_FADV_WILLNEED);
  posix::calls.close(fd);
  return dropped;
}

bool OpenFolderToRead(const std::string& path, Folder* folder, SystemError* error) {
  const int fd = posix::calls.open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  folder->handle = fd;
  folder->path = path;
  return true;
}

bool IsSystemEntry(const Folder&, const std::string&) {
  return false;
}

bool StartNewFileIn(const Folder& folder, const std::string& name, NewFile* file,
                    SystemError* error) {
  struct stat st;
  if (posix::calls.fstatat(static_cast<int>(folder.handle), name.c_str(), &st,
                           AT_SYMLINK_NOFOLLOW) == 0) {
    *error = EEXIST;
    return false;
  }
  // The new file keeps a folder descriptor of its own, which publishing it closes.
  const int folderFd = ::fcntl(static_cast<int>(folder.handle), F_DUPFD_CLOEXEC, 0);
  if (folderFd < 0) {
    *error = errno;
    return false;
  }
  file->handle = folderFd;
  file->path = folder.path + '/' + name;
  int fd = -1;
  if (posix::NamelessFilesCanBeNamed()) {
    fd = posix::calls.openat(folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0 && !posix::IsNamelessRefused(errno)) {
      *error = errno;
      DiscardNewFile(file);
      return false;
    }
  }
  if (fd < 0) {
    fd = posix::CreateHiddenTemporary(folderFd, name, 0666, &file->temporary, &file->hold);
    // A name it gave up on is another's.
    if (fd < 0) file->temporary.clear();
  }
  if (fd >= 0) file->stream = ::fdopen(fd, "w");
  if (file->stream != nullptr) return true;
  *error = errno;
  if (fd >= 0) posix::calls.close(fd);
  DiscardNewFile(file);
  return false;
}

FileTime ScannedTime(std::int64_t modified) {
  constexpr std::int64_t kSecond = 1000000000;
  std::int64_t seconds = modified / kSecond;
  std::int64_t nanoseconds = modified % kSecond;
  if (nanoseconds < 0) {
    --seconds;
    nanoseconds += kSecond;
  }
  return FileTime{seconds, static_cast<std::uint32_t>(nanoseconds)};
}

}  // namespace platform
