// Files written under no name, or under a hidden one, until they are whole.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/calls.h"
#include "platform/posix/posix.h"

namespace platform {
namespace posix {
namespace {

// Gives the six hexadecimal digits of a temporary's name: getrandom's bytes when it fills them all
// without blocking, otherwise a mix of the process id, the attempt and a stack address, so that
// successive attempts still differ. Only the low 24 bits are kept, which "%06x" always prints as
// exactly six digits, the form IsTemporaryName accepts.
std::uint32_t RandomTag(int attempt) {
  std::uint32_t random = 0;
  if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    random = static_cast<std::uint32_t>(::getpid()) * 2654435761u +
             static_cast<std::uint32_t>(attempt) * 40503u +
             static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&random));
  }
  return random & 0xffffffu;
}

// Tries three ways to name without replacing: renameat2 with RENAME_NOREPLACE, then a hard link
// followed by removing the temporary, then a check and a plain rename. Each fallback is taken only
// for errors saying the file system lacks the call; any other error returns false with errno kept.
bool PublishTemporary(int folderFd, const std::string& temporary, const std::string& name) {
  if (posix::calls.renameat2(folderFd, temporary.c_str(), folderFd, name.c_str(),
                             RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  if (posix::calls.linkat(folderFd, temporary.c_str(), folderFd, name.c_str(), 0) == 0) {
    // Its result is not checked: the copy already has its name by then.
    posix::calls.unlinkat(folderFd, temporary.c_str(), 0);
    return true;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return false;
  // Last resort, on file systems with neither: a file that appears at the target between this
  // check and the rename is replaced. Nothing narrower exists there.
  struct stat st;
  if (posix::calls.fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  // Only ENOENT means the name is free; any other failure of the check ends here.
  if (errno != ENOENT) return false;
  return posix::calls.renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) == 0;
}

}  // namespace

int CreateHiddenTemporary(int folderFd, const std::string& name, mode_t mode,
                          std::string* temporary, int* hold) {
  // Up to 100 names are tried, and only EEXIST (the name is taken) leads to another; after the
  // last attempt errno is EEXIST.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tag[32];
    const int tagLength = std::snprintf(tag, sizeof tag, ".quorvel-%06x", RandomTag(attempt));
    // Room left for the name: NAME_MAX less the leading dot and the tag. With NAME_MAX 255 and a
    // 15-character tag, kept is 239, and the whole name is at most 1 + 239 + 15 = 255.
    const std::size_t kept = NAME_MAX - 1 - static_cast<std::size_t>(tagLength);
    temporary->assign(1, '.');
    temporary->append(name, 0, kept);
    temporary->append(tag);
    // Held as it is made: a signal finds it among the held ones as soon as it exists.
    const std::unique_lock<std::shared_mutex> lock = LockTemporaries();
    *hold = HoldTemporary(folderFd, *temporary);
    // Every hold is taken: nothing is created, and the caller sees EMFILE.
    if (*hold < 0) {
      errno = EMFILE;
      return -1;
    }
    const int fd = posix::calls.openat(folderFd, temporary->c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) return fd;
    const int error = errno;
    // The hold goes before the lock does, so that a signal never unlinks a file of this name that
    // some other process made.
    ReleaseTemporary(*hold);
    *hold = -1;
    errno = error;
    if (error != EEXIST) return -1;
  }
  return -1;
}

bool FinishTemporary(int folderFd, const std::string& temporary, int hold, const std::string& name,
                     bool publish) {
  std::unique_lock<std::shared_mutex> lock = LockTemporaries();
  // Once a signal is pending the temporary is not named: the lock is given up and this thread
  // waits, so that the signal thread removes it with the rest. A discard goes on.
  if (publish && EndingRequested()) AwaitTheEnd(&lock);
  const bool named = publish && PublishTemporary(folderFd, temporary, name);
  // Kept because unlinkat may overwrite the reason naming failed.
  const int error = errno;
  // Removed under the lock before the hold is let go, so the signal thread never finds a held name
  // that is gone.
  if (!named) posix::calls.unlinkat(folderFd, temporary.c_str(), 0);
  ReleaseTemporary(hold);
  errno = error;
  return named;
}

bool NamelessFilesCanBeNamed() {
  // Checked once, on the first call, and its answer kept for the whole run.
  static const bool can = ::access("/proc/self/fd", F_OK) == 0;
  return can;
}

bool IsNamelessRefused(int error) {
  // Errors of an O_TMPFILE open meaning nameless files are not to be had here; the caller then
  // makes a hidden temporary instead.
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

bool NameNameless(int fd, int folderFd, const std::string& name) {
  // Linking the descriptor itself needs a capability that only some runs have; /proc serves
  // the others, and a run that lacks it once lacks it for good.
  static std::atomic<bool> byDescriptor{true};
  // Shared: a nameless file holds no name, so workers name such files side by side.
  std::shared_lock<std::shared_mutex> lock = ShareTemporariesLock();
  if (EndingRequested()) AwaitTheEnd(&lock);
  if (byDescriptor.load()) {
    // ENOENT or EPERM from linking by descriptor means the capability is lacking; from then on
    // every call goes by /proc.
    if (posix::calls.linkat(fd, "", folderFd, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
    byDescriptor.store(false);
  }
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  // AT_SYMLINK_FOLLOW links the open file the /proc entry leads to, not the entry itself.
  return posix::calls.linkat(AT_FDCWD, self, folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace posix

bool IsTemporaryName(const std::string& name) {
  // ".NAME.quorvel-XXXXXX", XXXXXX six hexadecimal digits.
  constexpr std::string_view kTag = ".quorvel-";
  // The shortest match is 16 characters, "..quorvel-000000", with an empty NAME; uppercase digits
  // fail.
  if (name.size() < 1 + kTag.size() + 6 || name.front() != '.') return false;
  const std::size_t tag = name.size() - 6 - kTag.size();
  if (name.compare(tag, kTag.size(), kTag) != 0) return false;
  for (std::size_t i = name.size() - 6; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

namespace {

// "a/b" gives "a", "/b" gives "/", and "b" gives ".".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  // With no slash, npos + 1 wraps to 0, so the whole path is the name.
  return path.substr(path.rfind('/') + 1);
}

// A nameless file leaves file->temporary empty; a hidden one sets it and file->hold, and
// PublishNewFile tells the two apart by that.
int OpenFor(NewFile* file, SystemError* error) {
  const std::string name = NameOf(file->path);
  int fd = -1;
  if (posix::NamelessFilesCanBeNamed()) {
    fd = posix::calls.openat(static_cast<int>(file->handle), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC,
                             0666);
    if (fd < 0 && !posix::IsNamelessRefused(errno)) {
      *error = errno;
      return -1;
    }
  }
  if (fd < 0) {
    fd = posix::CreateHiddenTemporary(static_cast<int>(file->handle), name, 0666, &file->temporary,
                                      &file->hold);
    if (fd < 0) *error = errno;
  }
  return fd;
}

}  // namespace

// Fails with *exists when anything, a link included, already has the name; every failure after the
// folder opens goes through DiscardNewFile, which closes it and removes any temporary.
bool StartNewFile(const std::string& path, NewFile* file, bool* exists, SystemError* error) {
  *exists = false;
  file->path = path;
  const int folderFd =
      posix::calls.open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (folderFd < 0) {
    *error = errno;
    return false;
  }
  file->handle = folderFd;
  struct stat st;
  if (posix::calls.fstatat(folderFd, NameOf(path).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    *exists = true;
  } else {
    const int fd = OpenFor(file, error);
    if (fd >= 0) {
      if (posix::calls.fstat(fd, &st) == 0) file->id = posix::IdOf(st);
      // Once fdopen succeeds the stream owns fd; on failure fd is closed here instead.
      file->stream = ::fdopen(fd, "w");
      if (file->stream != nullptr) return true;
      *error = errno;
      posix::calls.close(fd);
    }
  }
  DiscardNewFile(file);
  return false;
}

bool PublishNewFile(NewFile* file, SystemError* error) {
  // On its device before it has its name, so that the name never stands for less than the whole.
  bool ok = std::fflush(file->stream) == 0 && std::ferror(file->stream) == 0 &&
            ::fsync(::fileno(file->stream)) == 0;
  const int folderFd = static_cast<int>(file->handle);
  const std::string name = NameOf(file->path);
  // An empty temporary means the file is nameless.
  if (ok && file->temporary.empty()) {
    ok = posix::NameNameless(::fileno(file->stream), folderFd, name);
  } else if (ok) {
    // Named or removed, and let go of, either way.
    ok = posix::FinishTemporary(folderFd, file->temporary, file->hold, name, true);
    file->temporary.clear();
    file->hold = -1;
  }
  if (!ok) {
    *error = errno;
    DiscardNewFile(file);
    return false;
  }
  const bool closed = std::fclose(file->stream) == 0;
  file->stream = nullptr;
  if (!closed) {
    // Some file systems report a failed write only at close; the name goes again.
    *error = errno;
    posix::calls.unlinkat(folderFd, name.c_str(), 0);
  }
  posix::calls.close(folderFd);
  file->handle = -1;
  return closed;
}

// Each step checks its field and every field is reset, so a second call, or one on a file already
// published, does nothing.
void DiscardNewFile(NewFile* file) {
  if (file->stream != nullptr) std::fclose(file->stream);
  file->stream = nullptr;
  if (!file->temporary.empty()) {
    // With publish false this removes the hidden file and lets go of its hold; a nameless file
    // went with its stream.
    posix::FinishTemporary(static_cast<int>(file->handle), file->temporary, file->hold, "", false);
  }
  if (file->handle >= 0) posix::calls.close(static_cast<int>(file->handle));
  file->hold = -1;
  file->handle = -1;
  file->temporary.clear();
}

}  // namespace platform
