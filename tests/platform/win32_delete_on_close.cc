/*
 * Emulates a delete-on-close that can be taken back, by putting four hooks into the Windows
 * layer's call table, which share the map of held handles under one mutex. NtCreateFile creates a
 * new file relative to a folder handle without FILE_DELETE_ON_CLOSE and records the handle as
 * marked for deletion. SetFileInformationByHandle, given the disposition class with the ON_CLOSE
 * flag, sets or clears that mark without reaching the system. NtSetInformationFile follows a
 * successful rename so the record keeps the file's current name. CloseHandle drops the record,
 * closes the handle, and removes the file by its last name if it is still marked.
 */
#include "win32_delete_on_close.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/win32/calls.h"

namespace win32_test {
namespace {

using platform::win32::calls;
using platform::win32::kSystemCalls;

constexpr ULONG kDeleteOnClose = 0x00001000;  // FILE_DELETE_ON_CLOSE
constexpr int kRenameInformation = 10;        // FileRenameInformation
constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionOnClose = 0x8;

// Where a file made to be deleted on close is now, and whether it still is.
struct Held {
  HANDLE folder;
  std::wstring name;
  bool deleted;
};

std::mutex g_mutex;
// Keyed by the handle NtCreateFile returned; CloseHandle erases the entry.
std::map<HANDLE, Held> g_held;  // guarded by g_mutex

// The layout read after a rename; fileNameLength counts bytes, and fileName runs on past its one
// declared element.
struct RenameInformation {
  BOOLEAN replaceIfExists;
  HANDLE rootDirectory;
  ULONG fileNameLength;
  WCHAR fileName[1];
};

NTSTATUS NTAPI NtCreateFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES name,
                            PIO_STATUS_BLOCK status, PLARGE_INTEGER size, ULONG attributes,
                            ULONG share, ULONG disposition, ULONG options, PVOID extended,
                            ULONG extendedLength) {
  // Only creations of a new file relative to a folder handle are held; any other open passes
  // through unchanged, delete-on-close included.
  const bool held = (options & kDeleteOnClose) != 0 && disposition == FILE_CREATE &&
                    name->RootDirectory != nullptr;
  // The flag is stripped so the system never deletes the file itself; whether it goes is decided
  // at close.
  const NTSTATUS result = kSystemCalls.NtCreateFile(
      handle, access, name, status, size, attributes, share, disposition,
      held ? options & ~kDeleteOnClose : options, extended, extendedLength);
  // Recorded only on success, since only then does *handle hold a handle.
  if (result >= 0 && held) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_held[*handle] = Held{
        name->RootDirectory,
        std::wstring(name->ObjectName->Buffer, name->ObjectName->Length / sizeof(wchar_t)), true};
  }
  return result;
}

BOOL WINAPI SetFileInformationByHandle(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind,
                                       LPVOID information, DWORD length) {
  if (kind == kDispositionInfoEx) {
    const DWORD flags = *static_cast<DWORD*>(information);
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto held = g_held.find(handle);
    // With ON_CLOSE set, the DELETE bit alone decides: ON_CLOSE without DELETE takes the deletion
    // back. The call is answered here and never reaches the system.
    if (held != g_held.end() && (flags & kDispositionOnClose) != 0) {
      held->second.deleted = (flags & kDispositionDelete) != 0;
      return TRUE;
    }
  }
  return kSystemCalls.SetFileInformationByHandle(handle, kind, information, length);
}

NTSTATUS NTAPI NtSetInformationFile(HANDLE handle, PIO_STATUS_BLOCK status, PVOID information,
                                    ULONG length, FILE_INFORMATION_CLASS kind) {
  const NTSTATUS result =
      kSystemCalls.NtSetInformationFile(handle, status, information, length, kind);
  // Recorded only after the rename succeeded, so a failed rename leaves the old name to delete.
  if (result >= 0 && static_cast<int>(kind) == kRenameInformation) {
    const auto* rename = static_cast<const RenameInformation*>(information);
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto held = g_held.find(handle);
    if (held != g_held.end()) {
      held->second.folder = rename->rootDirectory;
      held->second.name.assign(rename->fileName, rename->fileNameLength / sizeof(wchar_t));
    }
  }
  return result;
}

BOOL WINAPI CloseHandle(HANDLE handle) {
  Held held{};
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The entry is taken out under the lock, and the system calls below run without it.
    const auto at = g_held.find(handle);
    if (at != g_held.end()) {
      held = at->second;
      found = true;
      g_held.erase(at);
    }
  }
  const BOOL closed = kSystemCalls.CloseHandle(handle);
  // A handle that was never held, or whose deletion was taken back, just gets the real close's
  // result.
  if (!found || !held.deleted) return closed;
  // What the system does when the last handle closes.
  UNICODE_STRING text;
  text.Buffer = held.name.data();
  text.Length = static_cast<USHORT>(held.name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, held.folder, nullptr);
  IO_STATUS_BLOCK status{};
  HANDLE file = nullptr;
  // Opening the file by its last name with delete-on-close and closing that handle at once removes
  // it; if the open fails, nothing more is done, and the result stays that of the first close.
  if (kSystemCalls.NtCreateFile(
          &file, DELETE | SYNCHRONIZE, &object, &status, nullptr, 0,
          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
          FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | kDeleteOnClose, nullptr,
          0) >= 0) {
    kSystemCalls.CloseHandle(file);
  }
  return closed;
}

}  // namespace

void EmulateDeleteOnClose() {
  platform::win32::ForgetWhatCallsTaught();
  calls.NtCreateFile = NtCreateFile;
  calls.SetFileInformationByHandle = SetFileInformationByHandle;
  calls.NtSetInformationFile = NtSetInformationFile;
  // Only these four entries change; the rest of the table stays as the caller left it.
  calls.CloseHandle = CloseHandle;
}

}  // namespace win32_test
