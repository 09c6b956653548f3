// Reading a copy back from its device and comparing it with its source.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "platform/platform.h"
#include "platform/posix/calls.h"
#include "platform/posix/posix.h"

namespace platform {
namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;

// Reads up to `length` bytes, fewer only at the end of the file; -1 on an error.
ssize_t ReadFully(int fd, char* buffer, std::size_t length) {
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = posix::calls.read(fd, buffer + got, length - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

VerifyStatus Compare(int source, int copy, SystemError* error) {
  const std::unique_ptr<char[]> buffers(new (std::nothrow) char[2 * kChunk]);
  if (buffers == nullptr) return VerifyStatus::kOutOfMemory;
  char* const mine = buffers.get();
  char* const theirs = buffers.get() + kChunk;
  for (;;) {
    const ssize_t a = ReadFully(source, theirs, kChunk);
    const ssize_t b = a < 0 ? 0 : ReadFully(copy, mine, kChunk);
    if (a < 0 || b < 0) {
      *error = errno;
      return VerifyStatus::kFailed;
    }
    if (a != b || std::memcmp(mine, theirs, static_cast<std::size_t>(a)) != 0) {
      return VerifyStatus::kDiffers;
    }
    if (a == 0) return VerifyStatus::kSame;
  }
}

}  // namespace

bool StartReadBack(const std::string& from, const std::string& copyPath, std::uint64_t length) {
  const auto bytes = static_cast<off_t>(length);
  // Only ever read: a link met on the way leads nowhere that matters.
  const int copy = posix::calls.open(copyPath.c_str(),
                                     O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0);
  if (copy < 0) return false;
  const bool dropped = ::posix_fadvise(copy, 0, 0, POSIX_FADV_DONTNEED) == 0;
  if (dropped) ::posix_fadvise(copy, 0, bytes, POSIX_FADV_WILLNEED);
  posix::calls.close(copy);
  const int source =
      posix::calls.open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (source >= 0) {
    ::posix_fadvise(source, 0, bytes, POSIX_FADV_WILLNEED);
    posix::calls.close(source);
  }
  return dropped;
}

VerifyStatus VerifyCopy(const std::string& from, const Folder& folder, const std::string& name,
                        bool dropped, SystemError* error) {
  const int copy =
      posix::calls.openat(static_cast<int>(folder.handle), name.c_str(),
                          O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0);
  if (copy < 0) {
    *error = errno;
    return VerifyStatus::kFailed;
  }
  // The unit was flushed, so its pages are clean and can go: what is read next comes from the
  // device.
  if (!dropped) ::posix_fadvise(copy, 0, 0, POSIX_FADV_DONTNEED);
  VerifyStatus status = VerifyStatus::kFailed;
  const int source =
      posix::calls.open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (source < 0) {
    *error = errno;
  } else {
    ::posix_fadvise(copy, 0, 0, POSIX_FADV_SEQUENTIAL);
    status = Compare(source, copy, error);
    posix::calls.close(source);
  }
  posix::calls.close(copy);
  return status;
}

}  // namespace platform
