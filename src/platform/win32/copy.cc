// One copy: to a temporary name beside the target, checked, flushed, and renamed, never over a
// file, once whole. Ctrl-C cancels the copy in progress, which removes the temporary, before
// the program ends.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace platform {
namespace {

constexpr std::size_t kPathLimit = MAX_PATH - 1;

BOOL g_cancelCopy = FALSE;
volatile LONG g_copying = 0;

BOOL WINAPI CancelCopyAndEnd(DWORD) {
  g_cancelCopy = TRUE;
  // Give the copy a moment to remove its temporary; the default handler then ends the program.
  for (int wait = 0; wait < 50 && g_copying != 0; ++wait) ::Sleep(100);
  return FALSE;
}

std::string TemporaryFor(const std::string& folder, std::string name, unsigned attempt) {
  char tag[32];
  std::snprintf(tag, sizeof tag, ".quorvel-%06lx",
                static_cast<unsigned long>((::GetTickCount() + attempt * 7919u) & 0xffffffu));
  // Shortened where needed, so that the temporary fits wherever its target does.
  const std::size_t fixed = folder.size() + 2 + std::strlen(tag);
  if (fixed + name.size() > kPathLimit) name.resize(kPathLimit > fixed ? kPathLimit - fixed : 0);
  return folder + "\\." + name + tag;
}

// Makes sure the copy's data are on the device before it gets its name.
bool FlushFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  const bool readOnly =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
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

bool SizeOfPath(const std::string& path, std::uint64_t* size, bool* folder) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  *size = win32::SizeOf(data.nFileSizeHigh, data.nFileSizeLow);
  *folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

CopyOutcome Outcome(CopyStatus status, SystemError error = 0) {
  CopyOutcome outcome;
  outcome.status = status;
  outcome.error = error;
  return outcome;
}

}  // namespace

void CatchEndingSignals() {
  ::SetConsoleCtrlHandler(CancelCopyAndEnd, TRUE);
}

CopyOutcome CopyNewFile(const std::string& from, const Folder& folder, const std::string& name,
                        const FileStamp& scanned) {
  const std::string to = win32::Join(folder.path, name);
  std::uint64_t size = 0;
  bool isFolder = false;
  if (!SizeOfPath(from, &size, &isFolder)) return Outcome(CopyStatus::kFailed, win32::LastError());
  if (isFolder || size != scanned.size) return Outcome(CopyStatus::kChanged);
  // Like CopyFileA's own check: an existing target fails at once, before any data move.
  if (::GetFileAttributesA(to.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return Outcome(CopyStatus::kFailed, ERROR_FILE_EXISTS);
  }
  std::string temporary;
  BOOL copied = FALSE;
  SystemError error = 0;
  ::InterlockedExchange(&g_copying, 1);
  for (unsigned attempt = 0; attempt < 100 && !copied; ++attempt) {
    temporary = TemporaryFor(folder.path, name, attempt);
    copied = ::CopyFileExA(from.c_str(), temporary.c_str(), nullptr, nullptr, &g_cancelCopy,
                           COPY_FILE_FAIL_IF_EXISTS);
    error = win32::LastError();
    if (!copied && error != ERROR_FILE_EXISTS) break;
  }
  CopyOutcome outcome = Outcome(CopyStatus::kFailed, error);
  if (copied) {
    // Checked again on the copy: a file that grew while it was copied could overflow its medium.
    std::uint64_t copiedSize = 0;
    if (!SizeOfPath(temporary, &copiedSize, &isFolder)) {
      outcome = Outcome(CopyStatus::kFailed, win32::LastError());
    } else if (copiedSize != scanned.size) {
      outcome = Outcome(CopyStatus::kChanged);
    } else if (!FlushFile(temporary) ||
               !::MoveFileExA(temporary.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
      outcome = Outcome(CopyStatus::kFailed, win32::LastError());
    } else {
      outcome =
          Outcome(CopyStatus::kCopied);  // without MOVEFILE_REPLACE_EXISTING: never over a file
    }
    if (outcome.status != CopyStatus::kCopied) ::DeleteFileA(temporary.c_str());
  }
  ::InterlockedExchange(&g_copying, 0);
  // Interrupted: the temporary is gone; wait for the handler to end the program.
  while (*static_cast<volatile BOOL*>(&g_cancelCopy)) ::Sleep(1000);
  return outcome;
}

}  // namespace platform
