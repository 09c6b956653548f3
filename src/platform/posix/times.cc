// How finely the destination's file system keeps modification times: told by its kind, or
// learnt by giving a hidden file a time and reading back what was kept.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/posix/calls.h"
#include "platform/posix/posix.h"

namespace platform {
namespace {

constexpr std::int64_t kSecond = 1000000000;

struct KnownKind {
  std::uint64_t magic;  // statfs's f_type
  std::int64_t step;
};

// Kinds whose modification times have one step whatever the volume. ext4's depends on the size
// of its inodes, and FUSE and network file systems pass on another's: those are probed.
constexpr KnownKind kKnownKinds[] = {
    {0x4d44, 2 * kSecond},        // FAT, in the kernel
    {0x2011bab0, kSecond / 100},  // exFAT, in the kernel
    {0x7366746e, 100},            // NTFS (ntfs3)
    {0x5346544e, 100},            // NTFS (the older driver)
    {0x01021994, 1},              // tmpfs
    {0x858458f6, 1},              // ramfs
    {0x9123683e, 1},              // btrfs
    {0x58465342, 1},              // XFS
};

// The time the probe is given: an odd second, and a fraction that no step divides and that
// neither truncation nor rounding to any step turns into a multiple of a coarser one.
constexpr struct timespec kProbeTime = {1234567891, 412345678};

// Steps from the coarsest: the first that divides what came back, and that it lies within, is
// the file system's.
constexpr std::int64_t kSteps[] = {2 * kSecond, kSecond, kSecond / 100, kSecond / 1000, 1000,
                                   100,         1};

TimeResolution ResolutionOf(std::int64_t kept) {
  const std::int64_t given = posix::Nanoseconds(kProbeTime);
  const std::int64_t apart = kept > given ? kept - given : given - kept;
  for (const std::int64_t step : kSteps) {
    if (kept % step == 0 && apart < step) return TimeResolution{true, step};
  }
  return TimeResolution{false, 1};  // it made a time of its own
}

bool Probe(int folderFd, TimeResolution* resolution, SystemError* error) {
  std::string temporary;
  int hold = -1;
  const int fd = posix::CreateHiddenTemporary(folderFd, "time", 0600, &temporary, &hold);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  const struct timespec times[2] = {kProbeTime, kProbeTime};
  const bool timed = posix::calls.futimens(fd, times) == 0;
  const int timeError = errno;
  posix::calls.close(fd);
  bool ok = true;
  struct stat st;
  if (!timed) {
    // A file system that keeps no times at all refuses to be given one.
    ok = posix::IsMetadataRefused(timeError);
    *error = timeError;
    *resolution = TimeResolution{false, 1};
  } else if (posix::calls.fstatat(folderFd, temporary.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    // Read back by name, after the close, as a later run will see it.
    *resolution = ResolutionOf(posix::Nanoseconds(st.st_mtim));
  } else {
    ok = false;
    *error = errno;
  }
  posix::FinishTemporary(folderFd, temporary, hold, "", false);
  return ok;
}

}  // namespace

bool LearnTimeResolution(const Folder& folder, TimeResolution* resolution, SystemError* error) {
  const int folderFd = static_cast<int>(folder.handle);
  struct statfs kind;
  if (::fstatfs(folderFd, &kind) == 0) {
    for (const KnownKind& known : kKnownKinds) {
      if (static_cast<std::uint64_t>(kind.f_type) == known.magic) {
        *resolution = TimeResolution{true, known.step};
        return true;
      }
    }
  }
  return Probe(folderFd, resolution, error);
}

}  // namespace platform
