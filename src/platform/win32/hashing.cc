// Reading a unit to prove it: files hashed as the device holds them, manifests read and
// written beside the copies, and the copy that hashes on its way.
#include "platform/win32/hashing.h"

#include <memory>
#include <new>

#include "platform/platform.h"
#include "platform/sha256.h"
#include "platform/win32/win32.h"

namespace platform {
namespace {

// A multiple of any sector size, as unbuffered reads need.
constexpr DWORD kChunk = 1u << 20;

// A name below a folder, with one backslash between them even where the folder is a drive's
// root ("E:\"), and the name's own '/' turned to backslashes.
std::string Below(const std::string& folder, const std::string& name) {
  std::string path = folder;
  if (path.empty() || path.back() != '\\') path += '\\';
  for (const char c : name) path += c == '/' ? '\\' : c;
  return path;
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

// Reads a regular file to its end, handing each piece to `take`; unbuffered with `fromDevice`,
// so that the device's own data are read, not the cache's.
template <typename Take>
ReadStatus ReadWhole(const std::string& path, bool fromDevice, SystemError* error, Take take) {
  const std::string call = win32::CallPath(path);
  const DWORD attributes = ::GetFileAttributesA(call.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *error = win32::LastError();
    return StatusOf(*error);
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return ReadStatus::kNotAFile;
  }
  const DWORD flags = FILE_FLAG_SEQUENTIAL_SCAN | (fromDevice ? FILE_FLAG_NO_BUFFERING : 0);
  HANDLE file = ::CreateFileA(call.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = win32::LastError();
    return StatusOf(*error);
  }
  ChunkBuffer buffer;
  ReadStatus status = buffer.bytes == nullptr ? ReadStatus::kOutOfMemory : ReadStatus::kRead;
  try {
    while (status == ReadStatus::kRead) {
      DWORD got = 0;
      if (!::ReadFile(file, buffer.bytes, kChunk, &got, nullptr)) {
        *error = win32::LastError();
        status = ReadStatus::kFailed;
      } else if (got == 0) {
        break;
      } else {
        take(buffer.bytes, static_cast<std::size_t>(got));
      }
    }
  } catch (...) {
    ::CloseHandle(file);
    throw;
  }
  ::CloseHandle(file);
  return status;
}

}  // namespace

namespace win32 {

BOOL CopyFileHashing(const std::string& from, const std::string& to,
                     std::atomic<std::uint64_t>* progress, const BOOL* cancel, Sha256* hash) {
  HANDLE in = ::CreateFileA(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (in == INVALID_HANDLE_VALUE) return FALSE;
  HANDLE out = ::CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(in);
    ::SetLastError(error);
    return FALSE;
  }
  const std::unique_ptr<char[]> buffer(new (std::nothrow) char[kChunk]);
  DWORD error = buffer == nullptr ? ERROR_NOT_ENOUGH_MEMORY : ERROR_SUCCESS;
  while (error == ERROR_SUCCESS) {
    DWORD got = 0;
    DWORD written = 0;
    if (*cancel) {
      error = ERROR_REQUEST_ABORTED;
    } else if (!::ReadFile(in, buffer.get(), kChunk, &got, nullptr)) {
      error = ::GetLastError();
    } else if (got == 0) {
      break;
    } else if (!::WriteFile(out, buffer.get(), got, &written, nullptr) || written != got) {
      error = written != got && ::GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT
                                                                  : ::GetLastError();
    } else {
      hash->Add(buffer.get(), got);
      if (progress != nullptr) progress->fetch_add(got, std::memory_order_relaxed);
    }
  }
  FILETIME created;
  FILETIME accessed;
  FILETIME written;
  if (error == ERROR_SUCCESS && (!::GetFileTime(in, &created, &accessed, &written) ||
                                 !::SetFileTime(out, &created, &accessed, &written))) {
    error = ::GetLastError();
  }
  if (!::CloseHandle(out) && error == ERROR_SUCCESS) error = ::GetLastError();
  ::CloseHandle(in);
  ::SetLastError(error);
  return error == ERROR_SUCCESS;
}

}  // namespace win32

bool Sha256Of(const void* data, std::size_t length, Sha256Digest* digest) {
  Sha256 hash;
  if (!hash.ok()) return false;
  hash.Add(data, length);
  *digest = hash.Finish();
  return true;
}

ReadStatus HashFileIn(const Folder& folder, const std::string& name, bool fromDevice,
                      Sha256Digest* digest, std::atomic<std::uint64_t>* progress,
                      SystemError* error) {
  Sha256 hash;
  if (!hash.ok()) return ReadStatus::kOutOfMemory;
  const ReadStatus status =
      ReadWhole(Below(folder.path, name), fromDevice, error, [&](const char* data, std::size_t n) {
        hash.Add(data, n);
        if (progress != nullptr) progress->fetch_add(n, std::memory_order_relaxed);
      });
  if (status == ReadStatus::kRead) *digest = hash.Finish();
  return status;
}

ReadStatus ReadFileIn(const Folder& folder, const std::string& name, bool fromDevice,
                      std::string* bytes, SystemError* error) {
  bytes->clear();
  try {
    return ReadWhole(Below(folder.path, name), fromDevice, error,
                     [&](const char* data, std::size_t n) { bytes->append(data, n); });
  } catch (const std::bad_alloc&) {
    return ReadStatus::kOutOfMemory;
  }
}

bool StartReading(const std::string&, std::uint64_t, bool) {
  return false;  // read unbuffered, which no read ahead can serve
}

bool OpenFolderToRead(const std::string& path, Folder* folder, SystemError* error) {
  const DWORD attributes = ::GetFileAttributesA(win32::CallPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    *error = attributes == INVALID_FILE_ATTRIBUTES ? win32::LastError() : ERROR_DIRECTORY;
    return false;
  }
  folder->handle = -1;
  folder->path = path;
  return true;
}

bool IsSystemEntry(const Folder& folder, const std::string& name) {
  constexpr DWORD kSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  const DWORD attributes = ::GetFileAttributesA(win32::CallPath(Below(folder.path, name)).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & kSystem) == kSystem;
}

bool StartNewFileIn(const Folder& folder, const std::string& name, NewFile* file,
                    SystemError* error) {
  bool exists = false;
  if (StartNewFile(Below(folder.path, name), file, &exists, error)) return true;
  if (exists) *error = ERROR_FILE_EXISTS;
  return false;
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
