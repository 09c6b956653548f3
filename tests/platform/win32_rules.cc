/*
 * Replaces file calls in the Windows layer's call table with wrappers that refuse what Windows
 * refuses, and otherwise forward the call unchanged to kSystemCalls. A refusal sets the thread's
 * last error through Refuse and returns the call's failure value; the native-API wrappers return
 * kCannotDelete instead. Handles opened with a no-buffering flag are recorded in g_unbuffered from
 * a successful open until CloseHandle, and ReadFile checks that set. Read-only checks use
 * GetFileInformationByHandle on a handle or GetFileAttributesW on a path, both through
 * kSystemCalls. The wrappers take effect only after FollowWindowsRules assigns them into calls.
 */
#include "win32_rules.h"

#include <cstdint>
#include <cwchar>
#include <mutex>
#include <set>

#include "platform/win32/calls.h"

namespace win32_test {
namespace {

using platform::win32::calls;
using platform::win32::kSystemCalls;

// The native-API wrappers return this status wherever the Win32 wrappers set ERROR_ACCESS_DENIED
// for a read-only file.
constexpr NTSTATUS kCannotDelete = static_cast<NTSTATUS>(0xC0000121);  // STATUS_CANNOT_DELETE
constexpr ULONG kNoIntermediateBuffering = 0x00000008;  // FILE_NO_INTERMEDIATE_BUFFERING
constexpr ULONG kDeleteOnClose = 0x00001000;            // FILE_DELETE_ON_CLOSE
constexpr int kDispositionInformation = 13;             // FileDispositionInformation
constexpr int kDispositionInformationEx = 64;           // FileDispositionInformationEx
constexpr DWORD kDispositionDelete = 0x1;               // FILE_DISPOSITION_FLAG_DELETE
constexpr DWORD kDispositionIgnoreReadOnly = 0x10;      // ..._IGNORE_READONLY_ATTRIBUTE

// Every read or change of g_unbuffered takes this mutex, because reads, opens and closes may
// happen on different threads.
std::mutex g_mutex;
std::set<HANDLE> g_unbuffered;  // guarded by g_mutex

void NoteUnbuffered(HANDLE handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_unbuffered.insert(handle);
}

bool IsUnbuffered(HANDLE handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_unbuffered.count(handle) != 0;
}

// A null path is passed on for the system call to judge, and any path starting with the verbatim
// prefix is let through. Otherwise a path of limit characters or more is refused: with MAX_PATH at
// 260, a 259-character path passes and a 260-character one is refused.
bool TooLong(LPCWSTR path, std::size_t limit = MAX_PATH) {
  return path != nullptr && std::wcsncmp(path, L"\\\\?\\", 4) != 0 && std::wcslen(path) >= limit;
}

// Sets the code first so that a caller's GetLastError reports the refusal, not whatever an earlier
// call left behind.
template <typename Result>
Result Refuse(DWORD error, Result result) {
  ::SetLastError(error);
  return result;
}

// If the query fails, the result is false, so a handle whose attributes can't be read is never
// blocked from deleting. The query goes through kSystemCalls so that it doesn't re-enter the
// wrappers.
bool ReadOnly(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  return kSystemCalls.GetFileInformationByHandle(handle, &information) &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE model) {
  if (TooLong(path)) return Refuse(ERROR_FILENAME_EXCED_RANGE, INVALID_HANDLE_VALUE);
  // The first open drops delete-on-close, so the attribute check below can close this handle
  // without the file being deleted.
  HANDLE handle = kSystemCalls.CreateFileW(path, access, share, security, disposition,
                                           flags & ~DWORD{FILE_FLAG_DELETE_ON_CLOSE}, model);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  if ((flags & FILE_FLAG_DELETE_ON_CLOSE) != 0 && disposition == OPEN_EXISTING) {
    const bool readOnly = ReadOnly(handle);
    kSystemCalls.CloseHandle(handle);
    // A read-only file is refused only after its probe handle is closed; otherwise the file is
    // opened again with the caller's original flags, delete-on-close included.
    if (readOnly) return Refuse(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    handle = kSystemCalls.CreateFileW(path, access, share, security, disposition, flags, model);
    if (handle == INVALID_HANDLE_VALUE) return handle;
  }
  // Only the handle finally returned is recorded, never the probe handle closed above.
  if ((flags & FILE_FLAG_NO_BUFFERING) != 0) NoteUnbuffered(handle);
  return handle;
}

NTSTATUS NTAPI NtCreateFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES name,
                            PIO_STATUS_BLOCK status, PLARGE_INTEGER size, ULONG attributes,
                            ULONG share, ULONG disposition, ULONG options, PVOID extended,
                            ULONG extendedLength) {
  // The file is probed the same way as in CreateFileW: opened without delete-on-close, checked,
  // closed, and opened again with the caller's options only if it is not read-only.
  if ((options & kDeleteOnClose) != 0 && disposition == FILE_OPEN) {
    const NTSTATUS opened =
        kSystemCalls.NtCreateFile(handle, access, name, status, size, attributes, share,
                                  disposition, options & ~kDeleteOnClose, extended, extendedLength);
    // A negative NTSTATUS is a failure, and it is returned as it came.
    if (opened < 0) return opened;
    const bool readOnly = ReadOnly(*handle);
    kSystemCalls.CloseHandle(*handle);
    if (readOnly) return kCannotDelete;
  }
  const NTSTATUS result =
      kSystemCalls.NtCreateFile(handle, access, name, status, size, attributes, share, disposition,
                                options, extended, extendedLength);
  // *handle is read only after a successful status, when it holds the new handle.
  if (result >= 0 && (options & kNoIntermediateBuffering) != 0) NoteUnbuffered(*handle);
  return result;
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD length, LPDWORD got,
                     LPOVERLAPPED overlapped) {
  if (IsUnbuffered(file)) {
    LARGE_INTEGER at{};
    // For overlapped reads the offset comes from the OVERLAPPED structure; for other reads it is
    // the file pointer, found by moving it zero bytes from FILE_CURRENT.
    if (overlapped != nullptr) {
      // OffsetHigh supplies the upper 32 bits: OffsetHigh 1 and Offset 16 give 4,294,967,312.
      at.QuadPart =
          static_cast<LONGLONG>((std::uint64_t{overlapped->OffsetHigh} << 32) | overlapped->Offset);
    } else {
      ::SetFilePointerEx(file, LARGE_INTEGER{}, &at, FILE_CURRENT);
    }
    // The offset, the length and the buffer address must each be a multiple of kSector. A
    // 4,096-byte read at offset 8,192 into an aligned buffer passes, but a 5,000-byte read is
    // refused before the system is called.
    if (static_cast<std::uint64_t>(at.QuadPart) % kSector != 0 || length % kSector != 0 ||
        reinterpret_cast<std::uintptr_t>(buffer) % kSector != 0) {
      return Refuse(ERROR_INVALID_PARAMETER, FALSE);
    }
  }
  return kSystemCalls.ReadFile(file, buffer, length, got, overlapped);
}

// The handle is erased before the system close, so that a later handle given the same value
// doesn't inherit the sector check. Erasing a handle that was never recorded does nothing.
BOOL WINAPI CloseHandle(HANDLE handle) {
  {
    // The lock is scoped to the erase so that the system close runs without holding the mutex.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_unbuffered.erase(handle);
  }
  return kSystemCalls.CloseHandle(handle);
}

BOOL WINAPI SetFileInformationByHandle(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind,
                                       LPVOID information, DWORD length) {
  bool deletes = false;
  // A delete counts only if the request sets the delete flag without the ignore-read-only flag.
  // Other information classes pass straight through.
  if (kind == FileDispositionInfo) {
    deletes = static_cast<FILE_DISPOSITION_INFO*>(information)->DeleteFile != FALSE;
  } else if (static_cast<int>(kind) == 21) {  // FileDispositionInfoEx
    const DWORD flags = *static_cast<DWORD*>(information);
    deletes = (flags & kDispositionDelete) != 0 && (flags & kDispositionIgnoreReadOnly) == 0;
  }
  if (deletes && ReadOnly(handle)) return Refuse(ERROR_ACCESS_DENIED, FALSE);
  return kSystemCalls.SetFileInformationByHandle(handle, kind, information, length);
}

NTSTATUS NTAPI NtSetInformationFile(HANDLE handle, PIO_STATUS_BLOCK status, PVOID information,
                                    ULONG length, FILE_INFORMATION_CLASS kind) {
  bool deletes = false;
  // The native disposition classes carry a BOOLEAN or a flags ULONG at the start of their
  // structure, and they are read with the same rule as the Win32 classes above.
  if (static_cast<int>(kind) == kDispositionInformation) {
    deletes = *static_cast<BOOLEAN*>(information) != FALSE;
  } else if (static_cast<int>(kind) == kDispositionInformationEx) {
    const ULONG flags = *static_cast<ULONG*>(information);
    deletes = (flags & kDispositionDelete) != 0 && (flags & kDispositionIgnoreReadOnly) == 0;
  }
  if (deletes && ReadOnly(handle)) return kCannotDelete;
  return kSystemCalls.NtSetInformationFile(handle, status, information, length, kind);
}

// This and the attribute and move, copy and find calls below check only path length.
DWORD WINAPI GetFileAttributesW(LPCWSTR path) {
  if (TooLong(path)) return Refuse(ERROR_FILENAME_EXCED_RANGE, INVALID_FILE_ATTRIBUTES);
  return kSystemCalls.GetFileAttributesW(path);
}

BOOL WINAPI GetFileAttributesExW(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID data) {
  if (TooLong(path)) return Refuse(ERROR_FILENAME_EXCED_RANGE, FALSE);
  return kSystemCalls.GetFileAttributesExW(path, level, data);
}

BOOL WINAPI SetFileAttributesW(LPCWSTR path, DWORD attributes) {
  if (TooLong(path)) return Refuse(ERROR_FILENAME_EXCED_RANGE, FALSE);
  return kSystemCalls.SetFileAttributesW(path, attributes);
}

// A 248-character folder path is refused here, while a file path of that length passes the other
// wrappers.
BOOL WINAPI CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
  // Room is left in a folder's path for an 8.3 name.
  if (TooLong(path, MAX_PATH - 12)) return Refuse(ERROR_FILENAME_EXCED_RANGE, FALSE);
  return kSystemCalls.CreateDirectoryW(path, security);
}

BOOL WINAPI DeleteFileW(LPCWSTR path) {
  if (TooLong(path)) return Refuse(ERROR_FILENAME_EXCED_RANGE, FALSE);
  // If the attributes can't be read, for example because the file is missing, the delete goes
  // through and the system reports its own error.
  const DWORD attributes = kSystemCalls.GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return Refuse(ERROR_ACCESS_DENIED, FALSE);
  }
  return kSystemCalls.DeleteFileW(path);
}

BOOL WINAPI MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  // The call is refused if either path is too long.
  if (TooLong(from) || TooLong(to)) return Refuse(ERROR_FILENAME_EXCED_RANGE, FALSE);
  return kSystemCalls.MoveFileExW(from, to, flags);
}

BOOL WINAPI CopyFileExW(LPCWSTR from, LPCWSTR to, LPPROGRESS_ROUTINE progress, LPVOID data,
                        LPBOOL cancel, DWORD flags) {
  if (TooLong(from) || TooLong(to)) return Refuse(ERROR_FILENAME_EXCED_RANGE, FALSE);
  return kSystemCalls.CopyFileExW(from, to, progress, data, cancel, flags);
}

HANDLE WINAPI FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW found) {
  if (TooLong(pattern)) return Refuse(ERROR_FILENAME_EXCED_RANGE, INVALID_HANDLE_VALUE);
  return kSystemCalls.FindFirstFileW(pattern, found);
}

}  // namespace

// Only these fourteen entries are replaced, and every other entry keeps what it held. Each wrapper
// reaches the system through kSystemCalls, so no wrapper calls another.
void FollowWindowsRules() {
  calls.CreateFileW = CreateFileW;
  calls.NtCreateFile = NtCreateFile;
  calls.ReadFile = ReadFile;
  calls.CloseHandle = CloseHandle;
  calls.SetFileInformationByHandle = SetFileInformationByHandle;
  calls.NtSetInformationFile = NtSetInformationFile;
  calls.GetFileAttributesW = GetFileAttributesW;
  calls.GetFileAttributesExW = GetFileAttributesExW;
  calls.SetFileAttributesW = SetFileAttributesW;
  calls.CreateDirectoryW = CreateDirectoryW;
  calls.DeleteFileW = DeleteFileW;
  calls.MoveFileExW = MoveFileExW;
  calls.CopyFileExW = CopyFileExW;
  calls.FindFirstFileW = FindFirstFileW;
}

}  // namespace win32_test
