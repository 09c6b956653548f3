// The other names of a copy: hard links of it (NTFS holds them; FAT and exFAT don't), and told
// by identity, the volume's serial number and the file's index.
#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace platform {
namespace {

CopyOutcome Outcome(CopyStatus status, SystemError error = 0) {
  CopyOutcome outcome;
  outcome.status = status;
  outcome.error = error;
  return outcome;
}

}  // namespace

CopyOutcome LinkNewFile(const std::string& from, const FileStamp& scanned, const Folder& copyFolder,
                        const std::string& copyName, const Folder& folder,
                        const std::string& name) {
  // The source's name still leads to the file the scan saw, so the copy holds its contents.
  HANDLE source = win32::OpenForInformation(from);
  if (source == INVALID_HANDLE_VALUE) return Outcome(CopyStatus::kFailed, win32::LastError());
  FileId id;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  DWORD attributes = 0;
  const bool same = win32::Describe(source, &id, &size, &modified, &attributes) &&
                    (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && size == scanned.size &&
                    (!scanned.id.known || SameFile(id, scanned.id)) && modified == scanned.modified;
  ::CloseHandle(source);
  if (!same) return Outcome(CopyStatus::kChanged);
  // Fails where the name exists: nothing is replaced.
  const std::wstring target = win32::Wide(win32::CallPath(win32::Join(folder.path, name)));
  const std::wstring copy = win32::Wide(win32::CallPath(win32::Join(copyFolder.path, copyName)));
  if (!::CreateHardLinkW(target.c_str(), copy.c_str(), nullptr)) {
    return Outcome(CopyStatus::kFailed, win32::LastError());
  }
  return Outcome(CopyStatus::kCopied);
}

bool IdentityOf(const Folder& folder, const std::string& name, FileId* id, SystemError* error) {
  // The name itself, not what a link there would lead to.
  HANDLE handle =
      ::CreateFileW(win32::Wide(win32::CallPath(win32::Join(folder.path, name))).c_str(), 0,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = win32::LastError();
    return false;
  }
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  DWORD attributes = 0;
  const bool described = win32::Describe(handle, id, &size, &modified, &attributes);
  if (!described) *error = win32::LastError();
  ::CloseHandle(handle);
  return described;
}

}  // namespace platform
