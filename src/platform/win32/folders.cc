// The destination's folders. The ANSI calls take paths, not handles: a folder below the
// destination that is a link (a junction or a symbolic link) is refused by its attributes.
#include <algorithm>

#include "platform/platform.h"
#include "platform/win32/calls.h"
#include "platform/win32/win32.h"

namespace platform {
namespace {

bool IsPlainFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

EntryState StateOf(const WIN32_FIND_DATAW& found) {
  EntryState state;
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    state.kind = EntryKind::kOther;
  } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    state.kind = EntryKind::kFolder;
  } else {
    state.kind = EntryKind::kFile;
    state.size = win32::SizeOf(found.nFileSizeHigh, found.nFileSizeLow);
    win32::UnixTime(found.ftLastWriteTime, &state.modifiedSeconds, &state.modifiedNanoseconds);
  }
  return state;
}

}  // namespace

bool OpenDestination(const std::string& path, Folder* folder, std::string* failedPath,
                     SystemError* error) {
  std::string prefix;
  for (std::size_t at = kFolderWalkStart; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '\\') continue;
    prefix.assign(path, 0, at);
    if (win32::calls.GetFileAttributesW(win32::WidePath(prefix).c_str()) !=
        INVALID_FILE_ATTRIBUTES) {
      continue;
    }
    if (!win32::calls.CreateDirectoryW(win32::WidePath(prefix).c_str(), nullptr) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
      *error = win32::LastError();
      *failedPath = prefix;
      return false;
    }
  }
  const DWORD attributes = win32::calls.GetFileAttributesW(win32::WidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    *error = attributes == INVALID_FILE_ATTRIBUTES ? win32::LastError() : ERROR_DIRECTORY;
    *failedPath = path;
    return false;
  }
  folder->handle = -1;
  folder->path = path;
  return true;
}

OpenStatus OpenFolderIn(const Folder& parent, const std::string& name, CreateMode create,
                        Folder* folder, SystemError* error) {
  const std::string path = win32::Join(parent.path, name);
  const std::wstring callPath = win32::WidePath(path);
  OpenStatus status = OpenStatus::kOpened;
  DWORD attributes = win32::calls.GetFileAttributesW(callPath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (create == CreateMode::kNone) {
      *error = win32::LastError();
      return OpenStatus::kMissing;
    }
    if (win32::calls.CreateDirectoryW(callPath.c_str(), nullptr)) {
      status = OpenStatus::kCreated;
    } else if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      *error = win32::LastError();
      return OpenStatus::kFailed;
    }
    attributes = win32::calls.GetFileAttributesW(callPath.c_str());
  }
  if (!IsPlainFolder(attributes)) {
    *error = ERROR_DIRECTORY;
    return OpenStatus::kFailed;
  }
  folder->handle = -1;
  folder->path = path;
  return status;
}

void CloseFolder(Folder* folder) {
  folder->handle = -1;
  folder->path.clear();
}

bool CopyFolderMetadata(const std::string& source, const Folder& folder, MetadataLoss*,
                        SystemError* error) {
  // The attributes (read-only, hidden, system, archive) and the last-write time; access
  // control lists are inherited from the unit's folder, as a copy's are.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!win32::calls.GetFileAttributesExW(win32::WidePath(source).c_str(), GetFileExInfoStandard,
                                         &data)) {
    *error = win32::LastError();
    return false;
  }
  const std::wstring callPath = win32::WidePath(folder.path);
  HANDLE handle =
      win32::calls.CreateFileW(callPath.c_str(), FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  bool ok =
      handle != INVALID_HANDLE_VALUE &&
      win32::calls.SetFileTime(handle, nullptr, &data.ftLastAccessTime, &data.ftLastWriteTime) != 0;
  if (!ok) *error = win32::LastError();
  if (handle != INVALID_HANDLE_VALUE) win32::calls.CloseHandle(handle);
  constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_ARCHIVE;
  if (ok && !win32::calls.SetFileAttributesW(callPath.c_str(), data.dwFileAttributes & kKept)) {
    *error = win32::LastError();
    ok = false;
  }
  return ok;
}

bool ReadFolder(const Folder& folder, std::vector<FolderEntryState>* entries, SystemError* error) {
  entries->clear();
  WIN32_FIND_DATAW found;
  HANDLE search =
      win32::calls.FindFirstFileW((win32::WidePath(folder.path) + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    *error = win32::LastError();
    return false;
  }
  do {
    const std::string name = win32::Narrow(found.cFileName);
    if (name != "." && name != "..") entries->push_back(FolderEntryState{name, StateOf(found)});
  } while (win32::calls.FindNextFileW(search, &found));
  const bool ok = ::GetLastError() == ERROR_NO_MORE_FILES;
  if (!ok) *error = win32::LastError();
  win32::calls.FindClose(search);
  std::sort(entries->begin(), entries->end(),
            [](const FolderEntryState& a, const FolderEntryState& b) { return a.name < b.name; });
  return ok;
}

bool RemoveFileIn(const Folder& folder, const std::string& name, SystemError* error) {
  if (win32::calls.DeleteFileW(win32::WidePath(win32::Join(folder.path, name)).c_str())) {
    return true;
  }
  *error = win32::LastError();
  return false;
}

bool FlushToDevice(const Folder&, SystemError*) {
  // Each copy was flushed before it got its name.
  return true;
}

}  // namespace platform
