// Files the run writes whole (the plan file): written under a hidden temporary name in the
// folder of their own, and named, never over a file, once complete.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/platform.h"
#include "platform/win32/calls.h"
#include "platform/win32/win32.h"

namespace platform {
namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('\\');
  return path.substr(0, slash == 2 ? 3 : slash);  // "D:\" keeps its separator
}

std::wstring NameOf(const std::string& path) {
  return win32::Wide(path.substr(path.rfind('\\') + 1));
}

win32::Temporary TemporaryOf(const NewFile& file) {
  return win32::Temporary{reinterpret_cast<HANDLE>(file.fileHandle), win32::Wide(file.temporary),
                          file.hold != 0};
}

bool Exists(HANDLE folder, const std::wstring& name) {
  SystemError error = 0;
  HANDLE file = win32::OpenIn(folder, name, FILE_READ_ATTRIBUTES, FILE_OPEN, 0, 0, &error);
  if (file == INVALID_HANDLE_VALUE) return false;
  win32::calls.CloseHandle(file);
  return true;
}

// The stream writes through a handle of its own, so that the temporary's stays the run's.
bool OpenStream(const win32::Temporary& temporary, NewFile* file, SystemError* error) {
  HANDLE own = INVALID_HANDLE_VALUE;
  if (!::DuplicateHandle(::GetCurrentProcess(), temporary.file, ::GetCurrentProcess(), &own, 0,
                         FALSE, DUPLICATE_SAME_ACCESS)) {
    *error = win32::LastError();
    return false;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(own), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    win32::calls.CloseHandle(own);
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return false;
  }
  file->stream = ::_fdopen(fd, "wb");
  if (file->stream != nullptr) return true;
  ::_close(fd);
  *error = ERROR_NOT_ENOUGH_MEMORY;
  return false;
}

}  // namespace

namespace {

// Starts `file`, whose path is set, in `folder`, which it holds from now on.
bool StartIn(HANDLE folder, NewFile* file, bool* exists, SystemError* error) {
  file->handle = reinterpret_cast<std::intptr_t>(folder);
  win32::Temporary temporary;
  *exists = Exists(folder, NameOf(file->path));
  if (!*exists && win32::CreateTemporary(folder, &temporary, error)) {
    file->fileHandle = reinterpret_cast<std::intptr_t>(temporary.file);
    file->temporary = win32::Narrow(temporary.name);
    file->hold = temporary.deletedOnClose ? 1 : 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    DWORD attributes = 0;
    // A scan passing by leaves it out by this identity.
    if (!win32::Describe(temporary.file, &file->id, &size, &modified, &attributes)) {
      file->id = FileId{};
    }
    if (OpenStream(temporary, file, error)) return true;
  }
  DiscardNewFile(file);
  return false;
}

}  // namespace

bool StartNewFile(const std::string& path, NewFile* file, bool* exists, SystemError* error) {
  *exists = false;
  // "plan." is that name, not "plan".
  if (!FullPath(path, &file->path, error)) return false;
  HANDLE folder =
      win32::calls.CreateFileW(win32::CallPath(FolderOf(file->path)).c_str(),
                               FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    *error = win32::LastError();
    return false;
  }
  return StartIn(folder, file, exists, error);
}

bool StartNewFileIn(const Folder& folder, const std::string& name, NewFile* file,
                    SystemError* error) {
  // The file holds a handle of its own to the folder, which it closes when it is done.
  HANDLE own = INVALID_HANDLE_VALUE;
  if (!::DuplicateHandle(::GetCurrentProcess(), reinterpret_cast<HANDLE>(folder.handle),
                         ::GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    *error = win32::LastError();
    return false;
  }
  file->path = win32::Join(folder.path, name);
  bool exists = false;
  if (StartIn(own, file, &exists, error)) return true;
  if (exists) *error = ERROR_FILE_EXISTS;
  return false;
}

bool PublishNewFile(NewFile* file, SystemError* error) {
  win32::Temporary temporary = TemporaryOf(*file);
  bool ok = std::fflush(file->stream) == 0 && std::ferror(file->stream) == 0;
  if (!ok) *error = ERROR_WRITE_FAULT;
  if (ok && !win32::calls.FlushFileBuffers(temporary.file)) {
    *error = win32::LastError();
    ok = false;
  }
  if (ok) {
    ok = win32::PublishTemporary(&temporary, reinterpret_cast<HANDLE>(file->handle),
                                 NameOf(file->path), error);
  }
  if (!ok) {
    DiscardNewFile(file);
    return false;
  }
  std::fclose(file->stream);
  file->stream = nullptr;
  file->temporary.clear();
  const bool closed = win32::CloseTemporary(&temporary, error);
  file->fileHandle = -1;
  win32::calls.CloseHandle(reinterpret_cast<HANDLE>(file->handle));
  file->handle = -1;
  return closed;
}

void DiscardNewFile(NewFile* file) {
  if (file->stream != nullptr) std::fclose(file->stream);
  file->stream = nullptr;
  if (file->fileHandle != -1) {
    win32::Temporary temporary = TemporaryOf(*file);
    win32::DiscardTemporary(&temporary);
  }
  file->fileHandle = -1;
  if (file->handle != -1) win32::calls.CloseHandle(reinterpret_cast<HANDLE>(file->handle));
  file->handle = -1;
  file->temporary.clear();
}

}  // namespace platform
