// Files the run writes whole (the plan file): written under a temporary name beside their own
// and renamed, never over a file, once complete.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>

#include "platform/platform.h"
#include "platform/win32/calls.h"
#include "platform/win32/win32.h"

namespace platform {

bool StartNewFile(const std::string& path, NewFile* file, bool* exists, SystemError* error) {
  *exists = win32::calls.GetFileAttributesW(win32::Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  if (*exists) return false;
  file->path = path;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char tag[32];
    std::snprintf(tag, sizeof tag, ".quorvel-%06lx",
                  static_cast<unsigned long>((::GetTickCount() + attempt * 7919u) & 0xffffffu));
    file->temporary = path + tag;
    const int fd = ::_wopen(win32::Wide(file->temporary).c_str(),
                            _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      *error = win32::LastError();
      break;
    }
    file->stream = ::_fdopen(fd, "wb");
    if (file->stream != nullptr) return true;
    *error = ERROR_NOT_ENOUGH_MEMORY;
    ::_close(fd);
    break;
  }
  DiscardNewFile(file);
  return false;
}

bool PublishNewFile(NewFile* file, SystemError* error) {
  const bool written = std::fclose(file->stream) == 0;
  file->stream = nullptr;
  if (!written || !win32::calls.MoveFileExW(win32::Wide(file->temporary).c_str(),
                                            win32::Wide(file->path).c_str(), 0)) {
    *error = written ? win32::LastError() : ERROR_WRITE_FAULT;
    DiscardNewFile(file);
    return false;
  }
  file->temporary.clear();
  return true;
}

void DiscardNewFile(NewFile* file) {
  if (file->stream != nullptr) std::fclose(file->stream);
  file->stream = nullptr;
  if (!file->temporary.empty()) win32::calls.DeleteFileW(win32::Wide(file->temporary).c_str());
  file->temporary.clear();
}

}  // namespace platform
