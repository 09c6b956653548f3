// Names opened, given and taken away relative to an open folder, through the native calls that
// take a folder's handle as the root of a name: a path checked first and used afterwards could
// have been given a junction in between.
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/win32/calls.h"
#include "platform/win32/win32.h"

namespace platform::win32 {
namespace {

constexpr auto kFileRenameInformation = static_cast<FILE_INFORMATION_CLASS>(10);
constexpr auto kFileLinkInformation = static_cast<FILE_INFORMATION_CLASS>(11);

// The layout of FILE_RENAME_INFORMATION (and of FILE_LINK_INFORMATION, the same), which the
// headers keep to the driver kit.
struct RenameInformation {
  BOOLEAN replaceIfExists;
  HANDLE rootDirectory;
  ULONG fileNameLength;
  WCHAR fileName[1];
};

SystemError ErrorOf(NTSTATUS status) {
  return static_cast<SystemError>(::RtlNtStatusToDosError(status));
}

std::wstring FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        calls.GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length + 1);
  }
}

// A path as final paths are compared: upper-cased, and without the dots and spaces that end a
// name, which Wine's final paths leave out (a link could at most lead to a folder's sibling
// that differs in them alone).
std::wstring Comparable(std::wstring_view path) {
  std::wstring comparable;
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t end = path.find(L'\\', at);
    if (end == std::wstring_view::npos) end = path.size();
    std::wstring_view name = path.substr(at, end - at);
    while (!name.empty() && (name.back() == L'.' || name.back() == L' ') && name != L"." &&
           name != L"..") {
      name.remove_suffix(1);
    }
    comparable += UpperKey(name);
    if (end < path.size()) comparable += L'\\';
    at = end + 1;
  }
  return comparable;
}

}  // namespace

HANDLE OpenIn(HANDLE folder, std::wstring_view name, ACCESS_MASK access, ULONG disposition,
              ULONG options, ULONG attributes, SystemError* error, bool* created) {
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.data());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES object;
  // Names compare without regard to case, as the Win32 calls compare them.
  InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK status{};
  HANDLE handle = INVALID_HANDLE_VALUE;
  const NTSTATUS result = calls.NtCreateFile(
      &handle, access | SYNCHRONIZE, &object, &status, nullptr, attributes,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, disposition,
      options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (result < 0) {
    *error = ErrorOf(result);
    return INVALID_HANDLE_VALUE;
  }
  if (created != nullptr) *created = status.Information == FILE_CREATED;
  return handle;
}

namespace {

// Gives `file` the name `name` in `folder` (moving it, or adding a name): never in place of
// another.
bool NameIn(HANDLE file, HANDLE folder, std::wstring_view name, FILE_INFORMATION_CLASS kind,
            SystemError* error) {
  const std::size_t bytes = name.size() * sizeof(wchar_t);
  // Never shorter than the record itself, which a one-letter name would be.
  std::vector<unsigned char> buffer(
      std::max(sizeof(RenameInformation), offsetof(RenameInformation, fileName) + bytes));
  auto* rename = reinterpret_cast<RenameInformation*>(buffer.data());
  rename->replaceIfExists = FALSE;
  rename->rootDirectory = folder;
  rename->fileNameLength = static_cast<ULONG>(bytes);
  std::memcpy(rename->fileName, name.data(), bytes);
  IO_STATUS_BLOCK status{};
  const NTSTATUS result =
      calls.NtSetInformationFile(file, &status, rename, static_cast<ULONG>(buffer.size()), kind);
  if (result >= 0) return true;
  *error = ErrorOf(result);
  return false;
}

}  // namespace

bool RenameIn(HANDLE file, HANDLE folder, std::wstring_view name, SystemError* error) {
  return NameIn(file, folder, name, kFileRenameInformation, error);
}

bool LinkIn(HANDLE file, HANDLE folder, std::wstring_view name, SystemError* error) {
  return NameIn(file, folder, name, kFileLinkInformation, error);
}

bool DeleteWhenClosed(HANDLE file, SystemError* error) {
  FILE_BASIC_INFO basic;
  if (!calls.GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    *error = LastError();
    return false;
  }
  const DWORD readOnly = basic.FileAttributes & FILE_ATTRIBUTE_READONLY;
  if (readOnly != 0) {
    FILE_BASIC_INFO writable{};
    writable.FileAttributes = (basic.FileAttributes & ~readOnly) | FILE_ATTRIBUTE_ARCHIVE;
    if (!calls.SetFileInformationByHandle(file, FileBasicInfo, &writable, sizeof writable)) {
      *error = LastError();
      return false;
    }
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (calls.SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                       sizeof disposition)) {
    return true;
  }
  *error = LastError();
  if (readOnly != 0) {
    // Kept, so kept as it was.
    FILE_BASIC_INFO before{};
    before.FileAttributes = basic.FileAttributes;
    calls.SetFileInformationByHandle(file, FileBasicInfo, &before, sizeof before);
  }
  return false;
}

bool IsDirectlyIn(HANDLE child, HANDLE folder, std::wstring_view name) {
  const std::wstring childPath = FinalPath(child);
  const std::wstring folderPath = FinalPath(folder);
  if (childPath.empty() || folderPath.empty()) return true;
  std::wstring expected = folderPath;
  if (expected.back() != L'\\') expected += L'\\';
  expected += name;
  return Comparable(childPath) == Comparable(expected);
}

}  // namespace platform::win32
