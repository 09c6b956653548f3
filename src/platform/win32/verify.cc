// Reading a copy back from its device and comparing it with its source.
#include <cstring>

#include "platform/platform.h"
#include "platform/win32/calls.h"
#include "platform/win32/win32.h"

namespace platform {
namespace {

// A multiple of any sector size, as unbuffered reads need.
constexpr DWORD kChunk = 1u << 20;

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

}  // namespace

bool MakePrivate(const Folder&, SystemError*) {
  return true;  // a folder's access control is inherited, not set by the run
}

bool IsTemporaryName(const std::string& name) {
  // "QVXXXXXX.TMP", XXXXXX six hexadecimal digits: the name a copy is written under.
  if (name.size() != 12 || name.compare(0, 2, "QV") != 0 || name.compare(8, 4, ".TMP") != 0) {
    return false;
  }
  for (std::size_t i = 2; i < 8; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool StartReadBack(const std::string&, const std::string&, std::uint64_t) {
  return false;  // the copy is read unbuffered, which no read ahead can serve
}

VerifyStatus VerifyCopy(const std::string& from, const Folder& folder, const std::string& name,
                        bool, SystemError* error) {
  // Unbuffered, so that the copy is read from the device, not from the cache; the buffer is
  // page-aligned, as such reads require.
  HANDLE copy = win32::calls.CreateFileW(
      win32::Wide(win32::Join(folder.path, name)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
      OPEN_EXISTING, FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (copy == INVALID_HANDLE_VALUE) {
    *error = win32::LastError();
    return VerifyStatus::kFailed;
  }
  HANDLE source =
      win32::calls.CreateFileW(win32::WidePath(from).c_str(), GENERIC_READ, FILE_SHARE_READ,
                               nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  char* buffers = static_cast<char*>(
      ::VirtualAlloc(nullptr, 2 * kChunk, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  VerifyStatus status = VerifyStatus::kFailed;
  if (source == INVALID_HANDLE_VALUE) {
    *error = win32::LastError();
  } else if (buffers == nullptr) {
    status = VerifyStatus::kOutOfMemory;
  } else {
    for (;;) {
      DWORD a = 0;
      DWORD b = 0;
      if (!ReadFully(source, buffers, kChunk, &a) ||
          !ReadFully(copy, buffers + kChunk, kChunk, &b)) {
        *error = win32::LastError();
        status = VerifyStatus::kFailed;
        break;
      }
      if (a != b || std::memcmp(buffers, buffers + kChunk, a) != 0) {
        status = VerifyStatus::kDiffers;
        break;
      }
      if (a == 0) {
        status = VerifyStatus::kSame;
        break;
      }
    }
  }
  if (buffers != nullptr) ::VirtualFree(buffers, 0, MEM_RELEASE);
  if (source != INVALID_HANDLE_VALUE) win32::calls.CloseHandle(source);
  win32::calls.CloseHandle(copy);
  return status;
}

}  // namespace platform
