// Paths, errors and the facts of the POSIX platform.
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/calls.h"
#include "platform/posix/posix.h"

namespace platform {

const char kPathSeparator = '/';
const char* const kSwitchChars = "-";
const char* const kUsageExample =
    "  quorvel \"/home/me/my backups\" \"/home/me/to cut\" -b -u=650mb -t=4kb";
const std::size_t kMappedPrefixLength = 0;
// OpenDestination starts its walk of prefixes at this index, so the root's own slash at index 0
// never yields an empty prefix to create.
const std::size_t kFolderWalkStart = 1;
const bool kBackslashInNames = true;
const bool kQuotesInNames = true;

namespace posix {

// Marked known, because SameFile matches two identities only when both are known.
FileId IdOf(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

// Seconds and nanoseconds folded into one count, e.g. 2 s and 500 ns give 2000000500; the
// listing's statx form counts the same way, so the two compare.
std::int64_t Nanoseconds(const struct timespec& time) {
  return time.tv_sec * 1000000000LL + time.tv_nsec;
}

mode_t Umask() {
  // The umask can only be read by setting it, so it is set to 0 and at once put back; the static
  // lambda runs on the first call only, and later calls return the stored bits.
  static const mode_t bits = [] {
    const mode_t read = ::umask(0);
    ::umask(read);
    return read;
  }();
  return bits;
}

}  // namespace posix

std::string ErrorText(SystemError error) {
  // The thread-safe form: copies may fail on two workers at once.
  char buffer[256];
  // The GNU form returns a pointer to the buffer or to a fixed string; returning it copies the
  // text before the buffer leaves scope.
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return text;
}

bool IsOutOfMemory(SystemError error) {
  return error == ENOMEM;
}

bool IsOutOfSpace(SystemError error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// Resolved by the text alone, with no link followed. From /home/me, "a/../b/./c" gives
// "/home/me/b/c", and an empty path gives the working folder itself.
bool FullPath(const std::string& typed, std::string* full, SystemError* error) {
  std::string joined;
  if (typed.empty() || typed.front() != '/') {
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) {
      *error = errno;
      return false;
    }
    joined = cwd;
    std::free(cwd);
    joined += '/';
  }
  joined += typed;
  std::vector<std::string_view> parts;
  const std::string_view view = joined;
  std::size_t at = 0;
  // The bound includes the end, so the last part, which has no slash after it, is still taken.
  while (at <= view.size()) {
    std::size_t end = view.find('/', at);
    if (end == std::string_view::npos) end = view.size();
    const std::string_view part = view.substr(at, end - at);
    if (part == "..") {
      // A ".." above the root is dropped, as the root's own ".." leads back to the root.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string result;
  for (const std::string_view part : parts) {
    result += '/';
    result += part;
  }
  *full = result.empty() ? "/" : std::move(result);
  return true;
}

bool HasRootForm(const std::string& full) {
  return !full.empty() && full.front() == '/';
}

bool SameFile(const FileId& a, const FileId& b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

PathKind QueryPath(const std::string& path, SystemError* error, FileId* id) {
  struct stat st;
  if (posix::calls.stat(path.c_str(), &st) != 0) {
    if (error != nullptr) *error = errno;
    // A path that runs through a file (ENOTDIR) counts as missing too.
    return errno == ENOENT || errno == ENOTDIR ? PathKind::kMissing : PathKind::kUnreadable;
  }
  if (id != nullptr) *id = posix::IdOf(st);
  return S_ISDIR(st.st_mode) ? PathKind::kFolder : PathKind::kFile;
}

bool ModificationTime(const std::string& path, std::int64_t* seconds, std::uint32_t* nanoseconds,
                      SystemError* error) {
  struct stat st;
  if (posix::calls.stat(path.c_str(), &st) != 0) {
    *error = errno;
    return false;
  }
  *seconds = st.st_mtim.tv_sec;
  *nanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  return true;
}

bool StdoutIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

int TerminalWidth() {
  struct winsize size {};
  // Without a terminal, or with a width of 0, 80 columns are assumed.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

void PrepareOutput() {}

bool Interrupted() {
  return false;  // an ending signal removes the temporaries and ends the program itself
}

}  // namespace platform
