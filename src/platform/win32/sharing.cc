// What keeps a shared destination safe: on Windows a folder's access is inherited from the
// destination, and copies keep their attributes.
#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace platform {

bool LockFolder(const Folder&, bool* busy, SystemError*) {
  *busy = false;
  return true;
}

bool FolderIsOurs(const Folder&) {
  return true;
}

bool RestoreFileMetadata(const std::string& source, const Folder& folder, const std::string& name,
                         MetadataLoss*, SystemError* error) {
  constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_ARCHIVE;
  const std::string copy = win32::CallPath(win32::Join(folder.path, name));
  const DWORD want = ::GetFileAttributesA(win32::CallPath(source).c_str());
  const DWORD now = ::GetFileAttributesA(copy.c_str());
  if (want == INVALID_FILE_ATTRIBUTES || now == INVALID_FILE_ATTRIBUTES) {
    *error = win32::LastError();
    return false;
  }
  if ((want & kKept) == (now & kKept)) return true;
  if (::SetFileAttributesA(copy.c_str(),
                           (want & kKept) != 0 ? want & kKept : FILE_ATTRIBUTE_NORMAL)) {
    return true;
  }
  *error = win32::LastError();
  return false;
}

bool LearnTimeResolution(const Folder& folder, TimeResolution* resolution, SystemError* error) {
  // The file system's name tells: FAT keeps 2 s, exFAT 10 ms, NTFS and ReFS 100 ns.
  char root[MAX_PATH];
  char name[MAX_PATH];
  if (!::GetVolumePathNameA(folder.path.c_str(), root, sizeof root) ||
      !::GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, nullptr, name, sizeof name)) {
    *error = win32::LastError();
    return false;
  }
  const std::string kind = name;
  resolution->kept = true;
  resolution->nanoseconds = kind == "exFAT"                    ? 10000000
                            : kind == "FAT" || kind == "FAT32" ? 2000000000
                                                               : 100;
  return true;
}

}  // namespace platform
