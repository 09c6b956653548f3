/*
 * Helpers for the Windows tests build UTF-16 verbatim paths and work on files with Windows' own
 * calls, while PlatformTest alone goes through the platform layer. TempFolder makes a folder under
 * the temporary path that no earlier run or attempt has taken, and Remove deletes it with
 * everything in it. Names and Remove both walk a tree with AddNames, which yields paths relative
 * to the walked folder. PlatformTest makes the source folder, opens the destination through the
 * layer, and Copy feeds CopyNewFile the stamp that Scanned reads from a listing of the source.
 */
#include "win32_files.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/win32/calls.h"

namespace win32_test {
namespace {

// Two passes: the first, with no buffer, returns the length needed and the second fills it; an
// empty text gives a length of 0 and an empty result.
std::wstring Wide(const std::string& text) {
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
  return wide;
}

std::string Narrow(const std::wstring& text) {
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                        length, nullptr, nullptr);
  return narrow;
}

// The prefix grows by "name\\" at each level, so every entry is listed relative to the first
// folder; a folder that can't be searched adds nothing.
void AddNames(const std::string& folder, const std::string& prefix,
              std::vector<std::string>* names) {
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW((Verbatim(folder) + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = Narrow(found.cFileName);
    if (name == "." || name == "..") continue;
    names->push_back(prefix + name);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      AddNames(folder + "\\" + name, prefix + name + "\\", names);
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

}  // namespace

std::wstring Verbatim(const std::string& path) {
  // The "\\?\" prefix stops Windows from reworking the path, so trailing dots and spaces and
  // device names such as CON reach the file system as typed.
  return L"\\\\?\\" + Wide(path);
}

TempFolder::TempFolder() {
  wchar_t temp[MAX_PATH + 1];
  // The returned length leaves out the terminating null, and the path ends in a backslash, which
  // is dropped below so the name's leading backslash joins it once.
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  std::string base = Narrow(std::wstring(temp, length));
  if (!base.empty() && base.back() == '\\') base.pop_back();
  // Tries names built from the process id and a counter until CreateDirectoryW succeeds: attempt 0
  // first, then 1, and so on.
  for (unsigned attempt = 0;; ++attempt) {
    char name[48];
    std::snprintf(name, sizeof name, "\\quorvel-%lu-%u", ::GetCurrentProcessId(), attempt);
    path_ = base + name;
    if (::CreateDirectoryW(Verbatim(path_).c_str(), nullptr)) break;
  }
}

TempFolder::~TempFolder() {
  Remove(path_);
}

void WriteFile(const std::string& path, std::uint64_t size, unsigned seed) {
  HANDLE file = ::CreateFileW(Verbatim(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  std::string data(static_cast<std::size_t>(size), '\0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    // Byte i is i*7 + i/4096 + seed*13, kept to 8 bits, so files of different seeds differ at
    // every offset: byte 0 is 0 for seed 0 and 13 for seed 1.
    data[i] = static_cast<char>((i * 7 + i / 4096 + seed * 13) & 0xff);
  }
  DWORD written = 0;
  ::WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  ::CloseHandle(file);
}

std::string ReadFile(const std::string& path) {
  HANDLE file = ::CreateFileW(Verbatim(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A file that can't be opened reads as a marker text rather than empty, so it never matches an
  // empty file.
  if (file == INVALID_HANDLE_VALUE) return "(no file)";
  std::string data;
  char buffer[65536];
  DWORD got = 0;
  // Stops on a failed read or when a read returns no bytes, which marks the end of the file.
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    data.append(buffer, got);
  ::CloseHandle(file);
  return data;
}

void ChangeByte(const std::string& path, std::uint64_t offset) {
  HANDLE file = ::CreateFileW(Verbatim(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  // The 64-bit offset is split into two 32-bit halves: an offset of 2^32 + 5 gives High 1 and Low
  // 5.
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  char byte = 0;
  DWORD done = 0;
  ::ReadFile(file, &byte, 1, &done, &at);
  // XOR with a nonzero constant always yields a different byte.
  byte = static_cast<char>(byte ^ 0x5a);
  ::WriteFile(file, &byte, 1, &done, &at);
  ::CloseHandle(file);
}

void MakeFolder(const std::string& path) {
  ::CreateDirectoryW(Verbatim(path).c_str(), nullptr);
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  AddNames(folder, "", &names);
  // Sorted so that comparisons don't depend on the order in which the folder was enumerated.
  std::sort(names.begin(), names.end());
  return names;
}

DWORD Attributes(const std::string& path) {
  return ::GetFileAttributesW(Verbatim(path).c_str());
}

void SetAttributes(const std::string& path, DWORD attributes) {
  ::SetFileAttributesW(Verbatim(path).c_str(), attributes);
}

void Remove(const std::string& path) {
  const DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  ::SetFileAttributesW(Verbatim(path).c_str(), FILE_ATTRIBUTE_NORMAL);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::DeleteFileW(Verbatim(path).c_str());
    return;
  }
  std::vector<std::string> names;
  AddNames(path, "", &names);
  // Deepest first.
  std::sort(names.rbegin(), names.rend());
  for (const std::string& name : names) {
    const std::wstring inner = Verbatim(path + "\\" + name);
    ::SetFileAttributesW(inner.c_str(), FILE_ATTRIBUTE_NORMAL);
    // DeleteFileW fails on a folder, which RemoveDirectoryW then removes, empty by now.
    if (!::DeleteFileW(inner.c_str())) ::RemoveDirectoryW(inner.c_str());
  }
  ::RemoveDirectoryW(Verbatim(path).c_str());
}

void PlatformTest::SetUp() {
  // Only the source folder is made here; the destination's path goes to OpenDestination as it
  // stands.
  MakeFolder(source_);
  std::string failed;
  platform::SystemError error = 0;
  ASSERT_TRUE(platform::OpenDestination(dest_, &folder_, &failed, &error)) << error;
}

void PlatformTest::TearDown() {
  // Runs even when an ASSERT ended the test early, so no hook carries over into the next test.
  platform::win32::calls = platform::win32::kSystemCalls;
  platform::win32::ForgetWhatCallsTaught();
  platform::CloseFolder(&folder_);
}

platform::FileStamp PlatformTest::Scanned(const std::string& name) {
  platform::FolderListing listing;
  platform::SystemError error = 0;
  EXPECT_EQ(platform::ListFolder(source_, &listing, &error), platform::ListStatus::kOk) << error;
  for (const platform::FolderItem& item : listing.items) {
    // The first item whose view equals the name gives the stamp; if none does, the test fails and
    // an empty stamp is returned.
    if (listing.ViewOf(item) == name) return {item.size, item.id, item.direct, item.modified};
  }
  ADD_FAILURE() << "the scan doesn't see " << name;
  return {};
}

platform::CopyOutcome PlatformTest::Copy(const std::string& name) {
  std::atomic<std::uint64_t> progress{0};
  return platform::CopyNewFile(source_ + "\\" + name, folder_, name, Scanned(name), &progress);
}

platform::VerifyStatus PlatformTest::Verify(const std::string& name, platform::SystemError* error) {
  return platform::VerifyCopy(source_ + "\\" + name, folder_, name, false, error);
}

}  // namespace win32_test
