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

}  // namespace platform
