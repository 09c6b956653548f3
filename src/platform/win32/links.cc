// The other names of a copy: hard links of it (NTFS holds them; FAT and exFAT don't), made
// relative to their folders, and told by identity, the volume's serial number and the file's
// index.
#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace platform {
namespace {

HANDLE Handle(const Folder& folder) {
  return reinterpret_cast<HANDLE>(folder.handle);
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
  if (win32::StopRequested()) return Outcome(CopyStatus::kInterrupted);
  // The copy's own name, never what a link there leads to; the new name never replaces one.
  SystemError error = 0;
  HANDLE copy = win32::OpenIn(Handle(copyFolder), win32::Wide(copyName), FILE_READ_ATTRIBUTES,
                              FILE_OPEN, FILE_NON_DIRECTORY_FILE, 0, &error);
  if (copy == INVALID_HANDLE_VALUE) return Outcome(CopyStatus::kFailed, error);
  const bool linked = win32::LinkIn(copy, Handle(folder), win32::Wide(name), &error);
  ::CloseHandle(copy);
  return linked ? Outcome(CopyStatus::kCopied) : Outcome(CopyStatus::kFailed, error);
}

bool IdentityOf(const Folder& folder, const std::string& name, FileId* id, SystemError* error) {
  // The name itself, not what a link there would lead to.
  HANDLE handle = win32::OpenIn(Handle(folder), win32::Wide(name), FILE_READ_ATTRIBUTES, FILE_OPEN,
                                0, 0, error);
  if (handle == INVALID_HANDLE_VALUE) return false;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  DWORD attributes = 0;
  const bool described = win32::Describe(handle, id, &size, &modified, &attributes);
  if (!described) *error = win32::LastError();
  ::CloseHandle(handle);
  return described;
}

}  // namespace platform
