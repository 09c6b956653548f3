// The calls the Windows platform layer makes on files and folders, in one table. It holds the
// real calls; a test puts its own in their place to make a call fail, or behave as Windows does
// where Wine doesn't, and puts the table back afterwards. Only calls made while nothing else
// runs may be replaced.
#pragma once

#include <windows.h>
#include <winternl.h>

namespace platform::win32 {

struct Calls {
  HANDLE(WINAPI* CreateFileW)
  (LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
   DWORD flagsAndAttributes, HANDLE model);
  // Opens or creates a name relative to an open folder.
  NTSTATUS(NTAPI* NtCreateFile)
  (PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES name, PIO_STATUS_BLOCK status,
   PLARGE_INTEGER size, ULONG attributes, ULONG share, ULONG disposition, ULONG options,
   PVOID extended, ULONG extendedLength);
  NTSTATUS(NTAPI* NtSetInformationFile)
  (HANDLE handle, PIO_STATUS_BLOCK status, PVOID information, ULONG length,
   FILE_INFORMATION_CLASS kind);
  BOOL(WINAPI* ReadFile)
  (HANDLE file, LPVOID buffer, DWORD length, LPDWORD got, LPOVERLAPPED overlapped);
  BOOL(WINAPI* WriteFile)
  (HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped);
  BOOL(WINAPI* CloseHandle)(HANDLE handle);
  BOOL(WINAPI* FlushFileBuffers)(HANDLE file);
  BOOL(WINAPI* GetFileInformationByHandle)
  (HANDLE handle, LPBY_HANDLE_FILE_INFORMATION information);
  BOOL(WINAPI* GetFileInformationByHandleEx)
  (HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD length);
  BOOL(WINAPI* SetFileInformationByHandle)
  (HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD length);
  DWORD(WINAPI* GetFinalPathNameByHandleW)
  (HANDLE handle, LPWSTR path, DWORD length, DWORD flags);
  BOOL(WINAPI* SetFileTime)
  (HANDLE handle, const FILETIME* created, const FILETIME* accessed, const FILETIME* written);
  DWORD(WINAPI* GetFileAttributesW)(LPCWSTR path);
  BOOL(WINAPI* GetFileAttributesExW)(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID data);
  BOOL(WINAPI* SetFileAttributesW)(LPCWSTR path, DWORD attributes);
  BOOL(WINAPI* CreateDirectoryW)(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
  BOOL(WINAPI* DeleteFileW)(LPCWSTR path);
  BOOL(WINAPI* MoveFileExW)(LPCWSTR from, LPCWSTR to, DWORD flags);
  BOOL(WINAPI* CopyFileExW)
  (LPCWSTR from, LPCWSTR to, LPPROGRESS_ROUTINE progress, LPVOID data, LPBOOL cancel, DWORD flags);
  HANDLE(WINAPI* FindFirstFileW)(LPCWSTR pattern, LPWIN32_FIND_DATAW found);
  BOOL(WINAPI* FindNextFileW)(HANDLE search, LPWIN32_FIND_DATAW found);
  BOOL(WINAPI* FindClose)(HANDLE search);
  DWORD(WINAPI* GetFullPathNameW)(LPCWSTR path, DWORD length, LPWSTR full, LPWSTR* name);
};

// The real calls.
extern const Calls kSystemCalls;

// The table every call of the layer goes through.
extern Calls calls;

// Forgets what the layer learnt from the answers of the calls (a way the system refused once
// is not tried again in the run), for a test that puts other calls in the table.
void ForgetWhatCallsTaught();

}  // namespace platform::win32
