#include "platform/win32/calls.h"

namespace platform::win32 {
namespace {

Calls RealCalls() {
  Calls real{};
  real.CreateFileW = ::CreateFileW;
  real.NtCreateFile = ::NtCreateFile;
  real.NtSetInformationFile = ::NtSetInformationFile;
  real.ReadFile = ::ReadFile;
  real.WriteFile = ::WriteFile;
  real.CloseHandle = ::CloseHandle;
  real.FlushFileBuffers = ::FlushFileBuffers;
  real.GetFileInformationByHandle = ::GetFileInformationByHandle;
  real.GetFileInformationByHandleEx = ::GetFileInformationByHandleEx;
  real.SetFileInformationByHandle = ::SetFileInformationByHandle;
  real.GetFinalPathNameByHandleW = ::GetFinalPathNameByHandleW;
  real.SetFileTime = ::SetFileTime;
  real.GetFileAttributesW = ::GetFileAttributesW;
  real.GetFileAttributesExW = ::GetFileAttributesExW;
  real.SetFileAttributesW = ::SetFileAttributesW;
  real.CreateDirectoryW = ::CreateDirectoryW;
  real.DeleteFileW = ::DeleteFileW;
  real.MoveFileExW = ::MoveFileExW;
  real.CopyFileExW = ::CopyFileExW;
  real.FindFirstFileW = ::FindFirstFileW;
  real.FindNextFileW = ::FindNextFileW;
  real.FindClose = ::FindClose;
  real.GetFullPathNameW = ::GetFullPathNameW;
  return real;
}

}  // namespace

// Set when the program starts: the addresses of Windows' own calls are known only once its
// DLLs are loaded. No call is made before main().
const Calls kSystemCalls = RealCalls();
Calls calls = RealCalls();

}  // namespace platform::win32
