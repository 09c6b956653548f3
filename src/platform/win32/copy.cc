// One copy: read and written in pieces into a hidden temporary in the target's folder, flushed,
// given the source's times and attributes, and named, never over a file, once whole. The source
// is held open meanwhile, so that nobody can write to it or put another file in its place.
// Ctrl-C stops the copy in progress at its next piece, and its temporary goes.
#include <atomic>
#include <memory>
#include <new>
#include <optional>

#include "platform/platform.h"
#include "platform/sha256.h"
#include "platform/win32/calls.h"
#include "platform/win32/win32.h"

namespace platform {
namespace {

// Small enough that the progress of a large file moves while it is copied.
constexpr DWORD kPiece = DWORD{1} << 20;
// The attributes a file can be given.
constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                            FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool StillAsScanned(HANDLE source, const FileStamp& scanned, BY_HANDLE_FILE_INFORMATION* seen) {
  if (!win32::calls.GetFileInformationByHandle(source, seen)) return false;
  const FileId id{seen->dwVolumeSerialNumber,
                  win32::SizeOf(seen->nFileIndexHigh, seen->nFileIndexLow), true};
  return (seen->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         win32::SizeOf(seen->nFileSizeHigh, seen->nFileSizeLow) == scanned.size &&
         (!scanned.id.known || SameFile(id, scanned.id)) &&
         win32::Ticks(seen->ftLastWriteTime) == scanned.modified;
}

bool WriteAll(HANDLE file, const char* data, DWORD length) {
  while (length > 0) {
    DWORD written = 0;
    if (!win32::calls.WriteFile(file, data, length, &written, nullptr)) return false;
    data += written;
    length -= written;
  }
  return true;
}

// Moves the data across, telling each piece to whoever follows the progress and adding it to
// `hash` where there is one (-m). kChanged where the file turns out to hold more or less than the
// scan saw.
CopyOutcome CopyData(HANDLE source, HANDLE target, std::uint64_t size, char* buffer,
                     std::atomic<std::uint64_t>* progress, Sha256* hash) {
  std::uint64_t done = 0;
  for (;;) {
    if (win32::StopRequested()) return Outcome(CopyStatus::kInterrupted);
    DWORD got = 0;
    if (!win32::calls.ReadFile(source, buffer, kPiece, &got, nullptr)) {
      return Outcome(CopyStatus::kFailed, win32::LastError());
    }
    if (got == 0) break;
    if (done + got > size) return Outcome(CopyStatus::kChanged);
    if (!WriteAll(target, buffer, got)) return Outcome(CopyStatus::kFailed, win32::LastError());
    if (hash != nullptr) hash->Add(buffer, got);
    done += got;
    if (progress != nullptr) progress->fetch_add(got, std::memory_order_relaxed);
  }
  return Outcome(done == size ? CopyStatus::kCopied : CopyStatus::kChanged);
}

// The source's times and attributes; the temporary is hidden until then.
bool GiveMetadata(HANDLE target, const BY_HANDLE_FILE_INFORMATION& source) {
  FILE_BASIC_INFO basic = win32::BasicInfo(source.ftLastAccessTime, source.ftLastWriteTime,
                                           source.dwFileAttributes & kSettable);
  return win32::calls.SetFileInformationByHandle(target, FileBasicInfo, &basic, sizeof basic) != 0;
}

// Copies into a temporary and names it; removes it on any failure.
CopyOutcome CopyThroughTemporary(HANDLE source, const BY_HANDLE_FILE_INFORMATION& seen,
                                 const Folder& folder, const std::wstring& name,
                                 std::atomic<std::uint64_t>* progress, Sha256* hash) {
  const std::unique_ptr<char[]> buffer(new (std::nothrow) char[kPiece]);
  if (buffer == nullptr) return Outcome(CopyStatus::kOutOfMemory);
  const auto folderHandle = reinterpret_cast<HANDLE>(folder.handle);
  win32::Temporary temporary;
  SystemError error = 0;
  if (!win32::CreateTemporary(folderHandle, &temporary, &error)) {
    return Outcome(CopyStatus::kFailed, error);
  }
  CopyOutcome outcome =
      CopyData(source, temporary.file, win32::SizeOf(seen.nFileSizeHigh, seen.nFileSizeLow),
               buffer.get(), progress, hash);
  if (outcome.status == CopyStatus::kCopied &&
      (!win32::calls.FlushFileBuffers(temporary.file) || !GiveMetadata(temporary.file, seen))) {
    outcome = Outcome(CopyStatus::kFailed, win32::LastError());
  }
  if (outcome.status == CopyStatus::kCopied &&
      !win32::PublishTemporary(&temporary, folderHandle, name, &error)) {
    outcome = Outcome(CopyStatus::kFailed, error);
  }
  if (outcome.status != CopyStatus::kCopied) {
    win32::DiscardTemporary(&temporary);
  } else if (!win32::CloseTemporary(&temporary, &error)) {
    outcome = Outcome(CopyStatus::kFailed, error);
    SystemError ignored = 0;
    RemoveFileIn(folder, win32::Narrow(name), &ignored);
  }
  return outcome;
}

bool TargetExists(const Folder& folder, const std::wstring& name) {
  SystemError error = 0;
  HANDLE target = win32::OpenIn(reinterpret_cast<HANDLE>(folder.handle), name, FILE_READ_ATTRIBUTES,
                                FILE_OPEN, 0, 0, &error);
  if (target == INVALID_HANDLE_VALUE) return false;
  win32::calls.CloseHandle(target);
  return true;
}

}  // namespace

CopyOutcome CopyNewFile(const std::string& from, const Folder& folder, const std::string& name,
                        const FileStamp& scanned, std::atomic<std::uint64_t>* progress,
                        Sha256Digest* digest) {
  if (win32::StopRequested()) return Outcome(CopyStatus::kInterrupted);
  std::optional<Sha256> hash;
  if (digest != nullptr && !hash.emplace().ok()) return Outcome(CopyStatus::kOutOfMemory);
  // Held open, shared for reading only, until the copy has its name.
  HANDLE source = win32::calls.CreateFileW(
      win32::CallPath(from).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (source == INVALID_HANDLE_VALUE) return Outcome(CopyStatus::kFailed, win32::LastError());
  const std::wstring wideName = win32::Wide(name);
  BY_HANDLE_FILE_INFORMATION seen;
  CopyOutcome outcome;
  if (!StillAsScanned(source, scanned, &seen)) {
    outcome = Outcome(CopyStatus::kChanged);
  } else if (TargetExists(folder, wideName)) {
    // An existing target fails at once, before any data move.
    outcome = Outcome(CopyStatus::kFailed, ERROR_FILE_EXISTS);
  } else {
    outcome =
        CopyThroughTemporary(source, seen, folder, wideName, progress, hash ? &*hash : nullptr);
    if (hash && outcome.status == CopyStatus::kCopied) *digest = hash->Finish();
  }
  win32::calls.CloseHandle(source);
  return outcome;
}

}  // namespace platform
