// One copy: to a short temporary name beside the target, checked, flushed, and renamed, never
// over a file, once whole. The source is held open meanwhile, so that nobody can write to it or
// put another file in its place. Ctrl-C cancels the copy in progress; the run then removes the
// temporary and ends as a failure.
#include <atomic>
#include <cstdio>
#include <optional>

#include "platform/platform.h"
#include "platform/win32/hashing.h"
#include "platform/win32/win32.h"

namespace platform {
namespace {

constexpr std::size_t kPathCharacters = MAX_PATH - 1;
// The attributes a file can be given.
constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                            FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Set by the console handler; read by the copy and by the run between its steps.
BOOL g_cancelCopy = FALSE;
volatile LONG g_interrupted = 0;
volatile LONG g_copying = 0;

BOOL WINAPI StopTheRun(DWORD event) {
  ::InterlockedExchange(&g_interrupted, 1);
  g_cancelCopy = TRUE;
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;  // the run ends itself
  // The console is going away and takes the program with it: a moment to remove the temporary.
  for (int wait = 0; wait < 50 && g_copying != 0; ++wait) ::Sleep(100);
  return FALSE;
}

// "QVXXXXXX.TMP": as short as an 8.3 name, so that a temporary fits wherever its target does,
// and no dot in front, which some systems take for hidden. It goes in the target's folder, or
// in the nearest folder above it where its path fits.
std::string TemporaryFor(const std::string& folder, unsigned attempt) {
  char name[16];
  std::snprintf(
      name, sizeof name, "QV%06lX.TMP",
      static_cast<unsigned long>((::GetTickCount() * 2654435761u + attempt * 40503u) & 0xffffffu));
  std::string place = folder;
  while (win32::Characters(place) + 1 + 12 > kPathCharacters) {
    const std::size_t slash = place.rfind('\\');
    if (slash == std::string::npos || slash < 3) break;
    place.resize(slash);
  }
  return win32::Join(place, name);
}

// Makes sure the copy's data are on the device before it gets its name.
bool FlushFile(const std::string& path, DWORD attributes) {
  const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly) ::SetFileAttributesA(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  bool flushed = false;
  if (file != INVALID_HANDLE_VALUE) {
    flushed = ::FlushFileBuffers(file) != 0;
    flushed = ::CloseHandle(file) != 0 && flushed;
  }
  if (readOnly) ::SetFileAttributesA(path.c_str(), attributes);
  return flushed;
}

CopyOutcome Outcome(CopyStatus status, SystemError error = 0) {
  CopyOutcome outcome;
  outcome.status = status;
  outcome.error = error;
  return outcome;
}

bool StillAsScanned(HANDLE source, const FileStamp& scanned, DWORD* attributes) {
  FileId id;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  if (!win32::Describe(source, &id, &size, &modified, attributes)) return false;
  return (*attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && size == scanned.size &&
         (!scanned.id.known || SameFile(id, scanned.id)) && modified == scanned.modified;
}

// Tells whoever follows the progress how far the copy has come.
struct Progress {
  std::atomic<std::uint64_t>* total = nullptr;
  std::uint64_t told = 0;
};

DWORD CALLBACK TellProgress(LARGE_INTEGER, LARGE_INTEGER done, LARGE_INTEGER, LARGE_INTEGER, DWORD,
                            DWORD, HANDLE, HANDLE, LPVOID data) {
  auto* progress = static_cast<Progress*>(data);
  const auto now = static_cast<std::uint64_t>(done.QuadPart);
  if (progress->total != nullptr && now > progress->told) {
    progress->total->fetch_add(now - progress->told, std::memory_order_relaxed);
    progress->told = now;
  }
  return PROGRESS_CONTINUE;
}

// Copies to the temporary, checks it and gives it its name; removes it on any failure.
CopyOutcome CopyThroughTemporary(const std::string& from, const std::string& to,
                                 const FileStamp& scanned, DWORD attributes,
                                 std::atomic<std::uint64_t>* total, Sha256* hash) {
  Progress progress{total, 0};
  const std::string folder = to.substr(0, to.rfind('\\'));
  std::string temporary;
  BOOL copied = FALSE;
  SystemError error = 0;
  for (unsigned attempt = 0; attempt < 100 && !copied; ++attempt) {
    temporary = win32::CallPath(TemporaryFor(folder, attempt));
    copied =
        hash != nullptr
            ? win32::CopyFileHashing(win32::CallPath(from), temporary, total, &g_cancelCopy, hash)
            : ::CopyFileExA(win32::CallPath(from).c_str(), temporary.c_str(), TellProgress,
                            &progress, &g_cancelCopy, COPY_FILE_FAIL_IF_EXISTS);
    error = win32::LastError();
    if (!copied && error != ERROR_FILE_EXISTS) break;
  }
  CopyOutcome outcome = Outcome(CopyStatus::kFailed, error);
  // Some copy calls (Wine's) finish in spite of the cancel: the flag is what counts.
  if (g_interrupted != 0) {
    outcome = Outcome(CopyStatus::kInterrupted);
  } else if (copied) {
    // Hidden and writable while it is a temporary, and given the source's own attributes
    // before its name: read-only last, as some file systems keep no other change to a
    // read-only file.
    const DWORD asTemporary =
        (attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) | FILE_ATTRIBUTE_HIDDEN;
    ::SetFileAttributesA(temporary.c_str(), asTemporary);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExA(temporary.c_str(), GetFileExInfoStandard, &data)) {
      outcome = Outcome(CopyStatus::kFailed, win32::LastError());
    } else if (win32::SizeOf(data.nFileSizeHigh, data.nFileSizeLow) != scanned.size) {
      outcome = Outcome(CopyStatus::kChanged);
    } else if (!FlushFile(temporary, asTemporary) ||
               !::SetFileAttributesA(temporary.c_str(),
                                     attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) ||
               !::SetFileAttributesA(temporary.c_str(), attributes) ||
               !::MoveFileExA(temporary.c_str(), win32::CallPath(to).c_str(),
                              MOVEFILE_WRITE_THROUGH)) {
      outcome = Outcome(CopyStatus::kFailed, win32::LastError());
    } else {
      return Outcome(CopyStatus::kCopied);  // no MOVEFILE_REPLACE_EXISTING: never over a file
    }
  }
  // Whatever stopped the copy, a partial or refused temporary goes.
  ::SetFileAttributesA(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::DeleteFileA(temporary.c_str());
  return outcome;
}

}  // namespace

void CatchEndingSignals() {
  ::SetConsoleCtrlHandler(StopTheRun, TRUE);
}

void SayWhenEnding(void (*)(const char*)) {
  // Ctrl-C ends the run through Interrupted(), which says so where the run stops.
}

bool Interrupted() {
  return g_interrupted != 0;
}

CopyOutcome CopyNewFile(const std::string& from, const Folder& folder, const std::string& name,
                        const FileStamp& scanned, std::atomic<std::uint64_t>* progress,
                        Sha256Digest* digest) {
  if (g_interrupted != 0) return Outcome(CopyStatus::kInterrupted);
  std::optional<Sha256> hash;
  if (digest != nullptr && !hash.emplace().ok()) return Outcome(CopyStatus::kOutOfMemory);
  const std::string to = win32::Join(folder.path, name);
  // Held open, shared for reading only, until the copy has its name.
  HANDLE source = ::CreateFileA(win32::CallPath(from).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (source == INVALID_HANDLE_VALUE) return Outcome(CopyStatus::kFailed, win32::LastError());
  DWORD attributes = 0;
  CopyOutcome outcome;
  const bool unchanged = StillAsScanned(source, scanned, &attributes);
  attributes &= kSettable;
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  if (!unchanged) {
    outcome = Outcome(CopyStatus::kChanged);
  } else if (::GetFileAttributesA(win32::CallPath(to).c_str()) != INVALID_FILE_ATTRIBUTES) {
    // Like CopyFileA's own check: an existing target fails at once, before any data move.
    outcome = Outcome(CopyStatus::kFailed, ERROR_FILE_EXISTS);
  } else {
    ::InterlockedIncrement(&g_copying);
    outcome =
        CopyThroughTemporary(from, to, scanned, attributes, progress, hash ? &*hash : nullptr);
    if (hash && outcome.status == CopyStatus::kCopied) *digest = hash->Finish();
    ::InterlockedDecrement(&g_copying);
  }
  ::CloseHandle(source);
  return outcome;
}

}  // namespace platform
