// Reading a copy back from its device and comparing it with its source.
#include <winternl.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/win32/calls.h"
#include "platform/win32/win32.h"

namespace platform {
namespace {

// A multiple of the sector, as unbuffered reads need.
constexpr DWORD kChunk = DWORD{1} << 20;
static_assert(kChunk % win32::kSector == 0);

// Reads up to `length` bytes, fewer only at the end of the file; false on an error.
bool ReadFully(HANDLE file, char* buffer, DWORD length, DWORD* got) {
  *got = 0;
  while (*got < length) {
    DWORD n = 0;
    if (!win32::calls.ReadFile(file, buffer + *got, length - *got, &n, nullptr)) return false;
    if (n == 0) break;
    *got += n;
  }
  return true;
}

// The same, unbuffered: every read starts at a whole sector of the file and of the (aligned)
// buffer and asks for whole sectors. A read that ends within a sector has reached the end of
// the file, and is the last: the next would start within a sector, which Windows refuses.
bool ReadSectors(HANDLE file, char* buffer, DWORD length, DWORD* got, bool* ended) {
  *got = 0;
  while (*got < length && !*ended) {
    DWORD n = 0;
    if (!win32::calls.ReadFile(file, buffer + *got, length - *got, &n, nullptr)) return false;
    *got += n;
    *ended = n == 0 || n % win32::kSector != 0;
  }
  return true;
}

HANDLE OpenCopy(const Folder& folder, const std::string& name, SystemError* error) {
  // Unbuffered, so that the copy is read from the device, not from the cache; relative to its
  // folder, so that it is the very file the copy was written to.
  return win32::OpenIn(
      reinterpret_cast<HANDLE>(folder.handle), win32::Wide(name),
      FILE_READ_DATA | FILE_READ_ATTRIBUTES, FILE_OPEN,
      FILE_NON_DIRECTORY_FILE | FILE_NO_INTERMEDIATE_BUFFERING | FILE_SEQUENTIAL_ONLY, 0, error);
}

VerifyStatus Compare(HANDLE source, HANDLE copy, char* buffers, SystemError* error) {
  bool copyEnded = false;
  for (;;) {
    DWORD a = 0;
    DWORD b = 0;
    if (!ReadFully(source, buffers, kChunk, &a) ||
        !ReadSectors(copy, buffers + kChunk, kChunk, &b, &copyEnded)) {
      *error = win32::LastError();
      return VerifyStatus::kFailed;
    }
    if (a != b || std::memcmp(buffers, buffers + kChunk, a) != 0) return VerifyStatus::kDiffers;
    if (a < kChunk) return VerifyStatus::kSame;
  }
}

}  // namespace

bool StartReadBack(const std::string&, const std::string&, std::uint64_t) {
  return false;  // the copy is read unbuffered, which no read ahead can serve
}

VerifyStatus VerifyCopy(const std::string& from, const Folder& folder, const std::string& name,
                        bool, SystemError* error) {
  HANDLE copy = OpenCopy(folder, name, error);
  if (copy == INVALID_HANDLE_VALUE) return VerifyStatus::kFailed;
  HANDLE source =
      win32::calls.CreateFileW(win32::CallPath(from).c_str(), GENERIC_READ, FILE_SHARE_READ,
                               nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // Page-aligned, as unbuffered reads need.
  char* buffers = static_cast<char*>(
      ::VirtualAlloc(nullptr, 2 * kChunk, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  VerifyStatus status = VerifyStatus::kFailed;
  if (source == INVALID_HANDLE_VALUE) {
    *error = win32::LastError();
  } else if (buffers == nullptr) {
    status = VerifyStatus::kOutOfMemory;
  } else {
    status = Compare(source, copy, buffers, error);
  }
  if (buffers != nullptr) ::VirtualFree(buffers, 0, MEM_RELEASE);
  if (source != INVALID_HANDLE_VALUE) win32::calls.CloseHandle(source);
  win32::calls.CloseHandle(copy);
  return status;
}

}  // namespace platform
