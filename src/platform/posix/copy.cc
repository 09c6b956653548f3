// One copy: written into a nameless file (or a hidden temporary) in its folder, checked
// against what the scan saw, given its mode, owner and times, and only then named.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <optional>

#include "platform/platform.h"
#include "platform/posix/calls.h"
#include "platform/posix/posix.h"
#include "platform/sha256.h"

namespace platform {
namespace posix {

bool StillAsScanned(const struct stat& st, const FileStamp& scanned) {
  return S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == scanned.size &&
         (!scanned.id.known || SameFile(IdOf(st), scanned.id)) &&
         Nanoseconds(st.st_mtim) == scanned.modified &&
         (scanned.changed == 0 || Nanoseconds(st.st_ctim) == scanned.changed);
}

}  // namespace posix

namespace {

// Small enough that the progress of a large file moves while it is copied.
constexpr std::size_t kCopyChunk = std::size_t{16} << 20;
// On the stack: a copy allocates nothing, so running out of memory can't strand a temporary.
// Large enough that a file copied through it (-m) takes few calls, small enough for the caches.
constexpr std::size_t kBufferSize = std::size_t{1} << 18;

bool IsUnsupportedRange(int error) {
  return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP ||
         error == EBADF;
}

bool WriteAllAt(int fd, const char* data, std::size_t length, off_t at) {
  while (length > 0) {
    const ssize_t written = posix::calls.pwrite(fd, data, length, at);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    at += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

// What a copy has done so far: the bytes, also told to whoever follows the progress, and
// their hash where one is asked for.
struct Copied {
  std::uint64_t bytes = 0;
  std::atomic<std::uint64_t>* progress = nullptr;
  Sha256* hash = nullptr;

  void Add(std::uint64_t more) {
    bytes += more;
    if (progress != nullptr) progress->fetch_add(more, std::memory_order_relaxed);
  }
};

// Has the device start writing what was just copied, where it is 64 KiB or more: the flush at
// the end of the unit then finds little left to do, and the disk works while the copy goes on
// instead of after it. Smaller pieces are left to that flush, which sends a folder's worth of
// them in a few requests: one request for each would cost more than it saves. (Measured on 2 GB
// in 20,000 files and on 20,000 files of up to 16 kB: from a megabyte on, the first took 1.14 x
// writing every piece back; from 64 KiB, 0.89 x, and the second as fast as from a megabyte.)
void StartWriteback(int fd, off_t at, off_t length) {
  constexpr off_t kWrittenAtOnce = off_t{1} << 16;
  if (length < kWrittenAtOnce) return;
#if defined(SYNC_FILE_RANGE_WRITE)
  ::sync_file_range(fd, at, length, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd, (void)at;
#endif
}

// Copies [at, end) by reading and writing; a file that ends early stops it. Where the bytes are
// hashed on their way (the kernel's copy never shows them), the device is set to write each
// chunk of kCopyChunk as the kernel's copy does: more often costs more than it saves.
bool CopyRangeByReading(int in, int out, off_t at, off_t end, Copied* copied) {
  char buffer[kBufferSize];
  off_t unsent = at;
  while (at < end) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(sizeof buffer), end - at));
    const ssize_t got = posix::calls.pread(in, buffer, want, at);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    if (!WriteAllAt(out, buffer, static_cast<std::size_t>(got), at)) return false;
    if (copied->hash != nullptr) copied->hash->Add(buffer, static_cast<std::size_t>(got));
    at += got;
    copied->Add(static_cast<std::uint64_t>(got));
    if (copied->hash != nullptr && at - unsent >= static_cast<off_t>(kCopyChunk)) {
      StartWriteback(out, unsent, at - unsent);
      unsent = at;
    }
  }
  if (copied->hash != nullptr && at > unsent) StartWriteback(out, unsent, at - unsent);
  return true;
}

// Copies [at, end) in the kernel where the file systems allow it, and where the bytes need not
// be hashed on their way.
bool CopyRange(int in, int out, off_t at, off_t end, Copied* copied) {
  static std::atomic<bool> rangeWorks{true};  // refused once, refused for every file
  while (copied->hash == nullptr && rangeWorks.load(std::memory_order_relaxed) && at < end) {
    off_t from = at;
    off_t to = at;
    const std::size_t want =
        static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(kCopyChunk), end - at));
    const ssize_t moved = posix::calls.copy_file_range(in, &from, out, &to, want, 0);
    if (moved > 0) {
      StartWriteback(out, at, moved);
      at += moved;
      copied->Add(static_cast<std::uint64_t>(moved));
      continue;
    }
    if (moved == 0) return true;
    if (errno == EINTR) continue;
    if (!IsUnsupportedRange(errno)) return false;
    rangeWorks.store(false, std::memory_order_relaxed);
  }
  return CopyRangeByReading(in, out, at, end, copied);
}

// Copies the data regions only, so that the holes of a sparse file stay holes.
bool CopySparse(int in, int out, off_t size, Copied* copied) {
  off_t at = 0;
  while (at < size) {
    const off_t data = posix::calls.lseek(in, at, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;  // nothing but a hole up to the end
      return false;
    }
    off_t hole = posix::calls.lseek(in, data, SEEK_HOLE);
    if (hole < 0) return false;
    hole = std::min(hole, size);
    if (data >= hole) break;
    if (copied->hash != nullptr) copied->hash->AddZeros(static_cast<std::uint64_t>(data - at));
    const std::uint64_t before = copied->bytes;
    if (!CopyRange(in, out, data, hole, copied)) return false;
    if (copied->bytes - before != static_cast<std::uint64_t>(hole - data)) return true;  // shrank
    // The hole before the next data counts as copied.
    at = hole;
  }
  // The holes count as copied; a trailing hole is made by the length.
  if (copied->hash != nullptr) copied->hash->AddZeros(static_cast<std::uint64_t>(size - at));
  copied->Add(static_cast<std::uint64_t>(size) - copied->bytes);
  return posix::calls.ftruncate(out, size) == 0;
}

// Copies the size the file had when it was opened; one that grows or shrinks meanwhile shows it
// in its size or times afterwards (UnchangedWhileCopied).
CopyStatus CopyContents(int in, int out, const struct stat& st,
                        std::atomic<std::uint64_t>* progress, Sha256* hash) {
  const off_t size = st.st_size;
  Copied copied{0, progress, hash};
  // A file that takes less room than its length has holes.
  const bool sparse = st.st_blocks * 512 < size;
  if (sparse ? !CopySparse(in, out, size, &copied) : !CopyRange(in, out, 0, size, &copied)) {
    return CopyStatus::kFailed;
  }
  return copied.bytes == static_cast<std::uint64_t>(size) ? CopyStatus::kCopied
                                                          : CopyStatus::kChanged;
}

// The mode to create a copy with: the source's own where the umask leaves it whole, which
// spares a chmod per file; otherwise a private one, set right after the contents.
mode_t CreationMode(const struct stat& st) {
  const mode_t mode = st.st_mode & 07777;
  return (mode & (posix::Umask() | 07000)) == 0 ? mode : 0600;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A file written to while it was copied shows a new modification or change time.
bool UnchangedWhileCopied(int in, const struct stat& before) {
  struct stat after;
  return posix::calls.fstat(in, &after) == 0 && after.st_size == before.st_size &&
         after.st_ino == before.st_ino && SameTime(after.st_mtim, before.st_mtim) &&
         SameTime(after.st_ctim, before.st_ctim);
}

CopyOutcome FillTarget(int in, int out, const struct stat& st, std::int64_t fileGroup,
                       std::atomic<std::uint64_t>* progress, Sha256* hash) {
  CopyOutcome outcome;
  outcome.status = CopyContents(in, out, st, progress, hash);
  if (outcome.status == CopyStatus::kCopied && !UnchangedWhileCopied(in, st)) {
    outcome.status = CopyStatus::kChanged;
  }
  if (outcome.status == CopyStatus::kCopied &&
      !posix::ApplyMetadata(out, st, CreationMode(st), fileGroup, &outcome.loss, in)) {
    outcome.status = CopyStatus::kFailed;
  }
  if (outcome.status == CopyStatus::kFailed) outcome.error = errno;
  return outcome;
}

CopyOutcome Failed(int error) {
  return Outcome(CopyStatus::kFailed, error);
}

CopyOutcome CopyToNameless(int in, int out, const struct stat& st, const Folder& folder,
                           const std::string& name, std::atomic<std::uint64_t>* progress,
                           Sha256* hash) {
  const int folderFd = static_cast<int>(folder.handle);
  CopyOutcome outcome = FillTarget(in, out, st, folder.fileGroup, progress, hash);
  if (outcome.status == CopyStatus::kCopied && !posix::NameNameless(out, folderFd, name)) {
    outcome = Failed(errno);
  }
  // Some file systems report a failed write only at close; the name then goes again.
  if (posix::calls.close(out) != 0 && outcome.status == CopyStatus::kCopied) {
    outcome = Failed(errno);
    posix::calls.unlinkat(folderFd, name.c_str(), 0);
  }
  return outcome;
}

// Where the file system has no nameless files: a hidden temporary beside the target, which an
// ending signal removes; only a kill that can't be caught can leave it behind.
CopyOutcome CopyToTemporary(int in, const struct stat& st, const Folder& folder,
                            const std::string& name, std::atomic<std::uint64_t>* progress,
                            Sha256* hash) {
  const int folderFd = static_cast<int>(folder.handle);
  std::string temporary;
  int hold = -1;
  const int out = posix::CreateHiddenTemporary(folderFd, name, CreationMode(st), &temporary, &hold);
  if (out < 0) return Failed(errno);
  CopyOutcome outcome = FillTarget(in, out, st, folder.fileGroup, progress, hash);
  if (posix::calls.close(out) != 0 && outcome.status == CopyStatus::kCopied)
    outcome = Failed(errno);
  const bool publish = outcome.status == CopyStatus::kCopied;
  if (!posix::FinishTemporary(folderFd, temporary, hold, name, publish) && publish) {
    outcome = Failed(errno);
  } else if (publish) {
    // Some file systems without nameless files (FAT through FUSE) date a file anew when it is
    // renamed: its times are given again, by its name, once it has it.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(folderFd, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0 &&
        posix::IsMetadataRefused(errno)) {
      outcome.loss.error = errno;
    }
  }
  return outcome;
}

CopyOutcome CopyOpened(int in, const struct stat& st, const Folder& folder, const std::string& name,
                       std::atomic<std::uint64_t>* progress, Sha256* hash) {
  if (posix::NamelessFilesCanBeNamed()) {
    const int out = posix::calls.openat(static_cast<int>(folder.handle), ".",
                                        O_TMPFILE | O_WRONLY | O_CLOEXEC, CreationMode(st));
    if (out >= 0) return CopyToNameless(in, out, st, folder, name, progress, hash);
    if (!posix::IsNamelessRefused(errno)) return Failed(errno);
  }
  return CopyToTemporary(in, st, folder, name, progress, hash);
}

}  // namespace

CopyOutcome CopyNewFile(const std::string& from, const Folder& folder, const std::string& name,
                        const FileStamp& scanned, std::atomic<std::uint64_t>* progress,
                        Sha256Digest* digest) {
  // Started before anything else, so that running out of memory here strands nothing.
  std::optional<Sha256> hash;
  if (digest != nullptr && !hash.emplace().ok()) {
    return Outcome(CopyStatus::kOutOfMemory);
  }
  // Non-blocking, so that a FIFO put in the file's place can't hang the open; no link is
  // followed where the scan saw none.
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (scanned.direct) flags |= O_NOFOLLOW;
  const int in = posix::calls.open(from.c_str(), flags, 0);
  if (in < 0) {
    if (errno == ELOOP && scanned.direct) return Outcome(CopyStatus::kChanged);
    return Failed(errno);
  }
  CopyOutcome outcome;
  struct stat st;
  if (posix::calls.fstat(in, &st) != 0) {
    outcome = Failed(errno);
  } else if (!posix::StillAsScanned(st, scanned)) {
    outcome.status = CopyStatus::kChanged;
  } else {
    try {
      outcome = CopyOpened(in, st, folder, name, progress, hash ? &*hash : nullptr);
      if (hash && outcome.status == CopyStatus::kCopied) *digest = hash->Finish();
    } catch (const std::bad_alloc&) {
      // Only the temporary's name is allocated, before the temporary exists.
      outcome.status = CopyStatus::kOutOfMemory;
    }
  }
  posix::calls.close(in);
  return outcome;
}

}  // namespace platform
