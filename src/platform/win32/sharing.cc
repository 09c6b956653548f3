// What keeps a shared destination safe: one run at a time, by a lock file held open and removed
// when its handle closes (also when the program is killed); a folder's access is inherited from
// the destination, and copies keep their attributes.
#include "platform/platform.h"
#include "platform/win32/calls.h"
#include "platform/win32/win32.h"

namespace platform {

bool LockFolder(Folder* folder, bool* busy, SystemError* error) {
  *busy = false;
  // Shared with nobody: a second run's open fails while this one holds it.
  HANDLE lock = win32::calls.CreateFileW(
      win32::CallPath(win32::Join(folder->path, ".quorvel-lock")).c_str(),
      GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (lock == INVALID_HANDLE_VALUE) {
    *error = win32::LastError();
    *busy = *error == ERROR_SHARING_VIOLATION;
    return false;
  }
  folder->lock = reinterpret_cast<std::intptr_t>(lock);
  return true;
}

bool FolderIsOurs(const Folder&) {
  return true;
}

bool RestoreFileMetadata(const std::string& source, const Folder& folder, const std::string& name,
                         MetadataLoss*, SystemError* error) {
  constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_ARCHIVE;
  const std::wstring copy = win32::CallPath(win32::Join(folder.path, name));
  const DWORD want = win32::calls.GetFileAttributesW(win32::CallPath(source).c_str());
  const DWORD now = win32::calls.GetFileAttributesW(copy.c_str());
  if (want == INVALID_FILE_ATTRIBUTES || now == INVALID_FILE_ATTRIBUTES) {
    *error = win32::LastError();
    return false;
  }
  if ((want & kKept) == (now & kKept)) return true;
  const DWORD attributes = (want & kKept) != 0 ? want & kKept : FILE_ATTRIBUTE_NORMAL;
  if (win32::calls.SetFileAttributesW(copy.c_str(), attributes)) return true;
  *error = win32::LastError();
  return false;
}

bool LearnTimeResolution(const Folder& folder, TimeResolution* resolution, SystemError* error) {
  // The file system's name tells: FAT keeps 2 s, exFAT 10 ms, NTFS and ReFS 100 ns.
  wchar_t root[MAX_PATH];
  wchar_t name[MAX_PATH];
  if (!::GetVolumePathNameW(win32::Wide(folder.path).c_str(), root, MAX_PATH) ||
      !::GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH)) {
    *error = win32::LastError();
    return false;
  }
  const std::wstring kind = name;
  resolution->kept = true;
  resolution->nanoseconds = kind == L"exFAT"                     ? 10000000
                            : kind == L"FAT" || kind == L"FAT32" ? 2000000000
                                                                 : 100;
  return true;
}

}  // namespace platform
