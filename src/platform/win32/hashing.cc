// Reading a unit to prove it: files hashed as the device holds them and manifests read, each
// opened relative to its held folder, so that it is the very file that was written.
#include <winternl.h>

#include <algorithm>
#include <functional>

#include "platform/platform.h"
#include "platform/sha256.h"
#include "platform/win32/calls.h"
#include "platform/win32/win32.h"

namespace platform {
namespace {

// A multiple of the sector, as unbuffered reads need.
constexpr DWORD kChunk = DWORD{1} << 20;
static_assert(kChunk % win32::kSector == 0);

HANDLE HandleOf(const Folder& folder) {
  return reinterpret_cast<HANDLE>(folder.handle);
}

// A name below a folder as the calls take it: its '/' turned to backslashes.
std::wstring CallName(const std::string& name) {
  std::wstring wide = win32::Wide(name);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return wide;
}

// Memory for unbuffered reads: page-aligned.
struct ChunkBuffer {
  char* bytes =
      static_cast<char*>(::VirtualAlloc(nullptr, kChunk, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ChunkBuffer() = default;
  ChunkBuffer(const ChunkBuffer&) = delete;
  ChunkBuffer& operator=(const ChunkBuffer&) = delete;
  ~ChunkBuffer() {
    if (bytes != nullptr) ::VirtualFree(bytes, 0, MEM_RELEASE);
  }
};

ReadStatus StatusOf(SystemError error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadStatus::kMissing
                                                                        : ReadStatus::kFailed;
}

// What `name` in `folder` is, itself (a link is not followed): kRead for a regular file.
ReadStatus KindOf(const Folder& folder, const std::wstring& name, DWORD* attributes,
                  SystemError* error) {
  HANDLE file = win32::OpenIn(HandleOf(folder), name, FILE_READ_ATTRIBUTES, FILE_OPEN, 0, 0, error);
  if (file == INVALID_HANDLE_VALUE) return StatusOf(*error);
  FileId id;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  const bool described = win32::Describe(file, &id, &size, &modified, attributes);
  if (!described) *error = win32::LastError();
  win32::calls.CloseHandle(file);
  if (!described) return ReadStatus::kFailed;
  return (*attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0
             ? ReadStatus::kNotAFile
             : ReadStatus::kRead;
}

}  // namespace

// Unbuffered with `fromDevice`, so that the device's own data are read, not the cache's: then
// every read asks for whole sectors, and one that ends within a sector has reached the end of
// the file and is the last, since the next would start within a sector, which Windows refuses.
ReadStatus ReadPiecesIn(const Folder& folder, const std::string& name, bool fromDevice,
                        const std::function<void(const char*, std::size_t)>& take,
                        SystemError* error) {
  const std::wstring callName = CallName(name);
  DWORD attributes = 0;
  const ReadStatus kind = KindOf(folder, callName, &attributes, error);
  if (kind != ReadStatus::kRead) return kind;
  const ULONG options = FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY |
                        (fromDevice ? FILE_NO_INTERMEDIATE_BUFFERING : 0);
  HANDLE file = win32::OpenIn(HandleOf(folder), callName, FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                              FILE_OPEN, options, 0, error);
  if (file == INVALID_HANDLE_VALUE) return StatusOf(*error);
  ChunkBuffer buffer;
  ReadStatus status = buffer.bytes == nullptr ? ReadStatus::kOutOfMemory : ReadStatus::kRead;
  try {
    bool ended = false;
    while (status == ReadStatus::kRead && !ended) {
      DWORD got = 0;
      if (!win32::calls.ReadFile(file, buffer.bytes, kChunk, &got, nullptr)) {
        *error = win32::LastError();
        status = ReadStatus::kFailed;
      } else if (got == 0) {
        ended = true;
      } else {
        take(buffer.bytes, static_cast<std::size_t>(got));
        ended = fromDevice && got % win32::kSector != 0;
      }
    }
  } catch (...) {
    win32::calls.CloseHandle(file);
    throw;
  }
  win32::calls.CloseHandle(file);
  return status;
}

bool StartReading(const std::string&, std::uint64_t, bool) {
  return false;  // read unbuffered, which no read ahead can serve
}

bool OpenFolderToRead(const std::string& path, Folder* folder, SystemError* error) {
  // The user named it: a link to it is followed.
  HANDLE handle = win32::calls.CreateFileW(
      win32::CallPath(path).c_str(),
      FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = win32::LastError();
    return false;
  }
  FileId id;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  DWORD attributes = 0;
  if (!win32::Describe(handle, &id, &size, &modified, &attributes) ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    win32::calls.CloseHandle(handle);
    *error = ERROR_DIRECTORY;
    return false;
  }
  folder->handle = reinterpret_cast<std::intptr_t>(handle);
  folder->path = path;
  return true;
}

bool IsSystemEntry(const Folder& folder, const std::string& name) {
  constexpr DWORD kSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  DWORD attributes = 0;
  SystemError error = 0;
  const ReadStatus kind = KindOf(folder, CallName(name), &attributes, &error);
  return (kind == ReadStatus::kRead || kind == ReadStatus::kNotAFile) &&
         (attributes & kSystem) == kSystem;
}

FileTime ScannedTime(std::int64_t modified) {
  // File times count 100 ns from 1601; 11,644,473,600 seconds lie between 1601 and 1970.
  constexpr std::int64_t kTicks = 10000000;
  std::int64_t seconds = modified / kTicks;
  std::int64_t ticks = modified % kTicks;
  if (ticks < 0) {
    --seconds;
    ticks += kTicks;
  }
  return FileTime{seconds - 11644473600LL, static_cast<std::uint32_t>(ticks * 100)};
}

}  // namespace platform
