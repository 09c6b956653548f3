// The destination's folders, each held open: a folder below the destination is opened and made
// relative to the one above it, and refused where it is a link (a junction or a symbolic link),
// so nothing is ever written through one.
#include <winternl.h>

#include <algorithm>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/calls.h"
#include "platform/win32/win32.h"

namespace platform {
namespace {

constexpr ACCESS_MASK kFolderReading =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// Also for the times and attributes of the folders a unit makes.
constexpr ACCESS_MASK kFolderWriting = kFolderReading | FILE_WRITE_ATTRIBUTES;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE HandleOf(const Folder& folder) {
  return reinterpret_cast<HANDLE>(folder.handle);
}

bool IsMissing(SystemError error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

EntryState StateOf(const FILE_ID_BOTH_DIR_INFO& found) {
  EntryState state;
  if ((found.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    state.kind = EntryKind::kOther;
  } else if ((found.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    state.kind = EntryKind::kFolder;
  } else {
    state.kind = EntryKind::kFile;
    state.size = static_cast<std::uint64_t>(found.EndOfFile.QuadPart);
    FILETIME written;
    written.dwLowDateTime = found.LastWriteTime.LowPart;
    written.dwHighDateTime = static_cast<DWORD>(found.LastWriteTime.HighPart);
    win32::UnixTime(written, &state.modifiedSeconds, &state.modifiedNanoseconds);
  }
  return state;
}

// Opens a folder below another one, as it is, never through a link.
HANDLE OpenFolder(HANDLE parent, const std::wstring& name, CreateMode create, bool* created,
                  SystemError* error) {
  const ULONG disposition = create == CreateMode::kNone ? FILE_OPEN : FILE_OPEN_IF;
  constexpr ULONG kOptions = FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT;
  HANDLE folder = win32::OpenIn(parent, name, kFolderWriting, disposition, kOptions,
                                FILE_ATTRIBUTE_NORMAL, error, created);
  // A folder whose attributes are not the run's to change can still be passed through.
  if (folder == INVALID_HANDLE_VALUE && *error == ERROR_ACCESS_DENIED) {
    SystemError reading = 0;
    folder = win32::OpenIn(parent, name, kFolderReading, FILE_OPEN, kOptions, 0, &reading, created);
  }
  if (folder == INVALID_HANDLE_VALUE || *created) return folder;
  // Windows opens a link itself here, and its attributes say so; Wine opens what it leads to,
  // and only the folder's final path tells.
  FileId id;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  DWORD attributes = 0;
  if (!win32::Describe(folder, &id, &size, &modified, &attributes) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      !win32::IsDirectlyIn(folder, parent, name)) {
    win32::calls.CloseHandle(folder);
    *error = ERROR_DIRECTORY;
    return INVALID_HANDLE_VALUE;
  }
  return folder;
}

}  // namespace

bool OpenDestination(const std::string& path, Folder* folder, std::string* failedPath,
                     SystemError* error) {
  // The destination and its parents are the user's: created as a plain mkdir would, links
  // followed.
  std::string prefix;
  for (std::size_t at = kFolderWalkStart; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '\\') continue;
    prefix.assign(path, 0, at);
    if (win32::calls.GetFileAttributesW(win32::CallPath(prefix).c_str()) !=
        INVALID_FILE_ATTRIBUTES) {
      continue;
    }
    if (!win32::calls.CreateDirectoryW(win32::CallPath(prefix).c_str(), nullptr) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
      *error = win32::LastError();
      *failedPath = prefix;
      return false;
    }
  }
  HANDLE handle =
      win32::calls.CreateFileW(win32::CallPath(path).c_str(), kFolderReading, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  FileId id;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  DWORD attributes = 0;
  if (handle == INVALID_HANDLE_VALUE) {
    *error = win32::LastError();
  } else if (!win32::Describe(handle, &id, &size, &modified, &attributes) ||
             (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    *error = ERROR_DIRECTORY;
    win32::calls.CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    *failedPath = path;
    return false;
  }
  folder->handle = reinterpret_cast<std::intptr_t>(handle);
  folder->path = path;
  return true;
}

OpenStatus OpenFolderIn(const Folder& parent, const std::string& name, CreateMode create,
                        Folder* folder, SystemError* error) {
  bool created = false;
  HANDLE handle = OpenFolder(HandleOf(parent), win32::Wide(name), create, &created, error);
  if (handle == INVALID_HANDLE_VALUE) {
    return create == CreateMode::kNone && IsMissing(*error) ? OpenStatus::kMissing
                                                            : OpenStatus::kFailed;
  }
  folder->handle = reinterpret_cast<std::intptr_t>(handle);
  folder->path = win32::Join(parent.path, name);
  return created ? OpenStatus::kCreated : OpenStatus::kOpened;
}

void CloseFolder(Folder* folder) {
  if (folder->handle != -1) win32::calls.CloseHandle(HandleOf(*folder));
  if (folder->lock != -1) win32::calls.CloseHandle(reinterpret_cast<HANDLE>(folder->lock));
  folder->handle = -1;
  folder->lock = -1;
  folder->path.clear();
}

bool CopyFolderMetadata(const std::string& source, const Folder& folder, MetadataLoss*,
                        SystemError* error) {
  // The attributes (read-only, hidden, system, archive) and the times; access control lists are
  // inherited from the unit's folder, as a copy's are.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!win32::calls.GetFileAttributesExW(win32::CallPath(source).c_str(), GetFileExInfoStandard,
                                         &data)) {
    *error = win32::LastError();
    return false;
  }
  constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_ARCHIVE;
  FILE_BASIC_INFO basic =
      win32::BasicInfo(data.ftLastAccessTime, data.ftLastWriteTime, data.dwFileAttributes & kKept);
  if (win32::calls.SetFileInformationByHandle(HandleOf(folder), FileBasicInfo, &basic,
                                              sizeof basic)) {
    return true;
  }
  *error = win32::LastError();
  return false;
}

bool ReadFolder(const Folder& folder, std::vector<FolderEntryState>* entries, SystemError* error) {
  entries->clear();
  // Read through the folder's own handle, in pieces of many entries.
  std::vector<LONGLONG> buffer(8192);  // 64 KiB, aligned as the entries need
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!win32::calls.GetFileInformationByHandleEx(
            HandleOf(folder), kind, buffer.data(),
            static_cast<DWORD>(buffer.size() * sizeof(LONGLONG)))) {
      if (::GetLastError() == ERROR_NO_MORE_FILES) break;
      *error = win32::LastError();
      return false;
    }
    kind = FileIdBothDirectoryInfo;
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    for (;;) {
      const auto* found = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes);
      const std::wstring_view name(found->FileName, found->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        entries->push_back(FolderEntryState{win32::Narrow(name), StateOf(*found)});
      }
      if (found->NextEntryOffset == 0) break;
      bytes += found->NextEntryOffset;
    }
  }
  std::sort(entries->begin(), entries->end(),
            [](const FolderEntryState& a, const FolderEntryState& b) { return a.name < b.name; });
  return true;
}

bool RemoveFileIn(const Folder& folder, const std::string& name, SystemError* error) {
  HANDLE file = win32::OpenIn(HandleOf(folder), win32::Wide(name),
                              DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, FILE_OPEN,
                              FILE_NON_DIRECTORY_FILE, 0, error);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool deleted = win32::DeleteWhenClosed(file, error);
  win32::calls.CloseHandle(file);
  return deleted;
}

bool RestrictToOwner(const Folder&, SystemError*) {
  return true;  // a folder's access control is inherited, not set by the run
}

bool SyncFileSystem(const Folder&, SystemError*) {
  // Each copy was flushed before it got its name.
  return true;
}

}  // namespace platform
