// Files and folders for the Windows platform tests, made with Windows' own calls (never through
// the layer's table), in verbatim form so that any name is taken as it is.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace win32_test {

// A fresh folder under the temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // Its full path, as the platform layer takes paths (UTF-8, drive letter first).
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The path in UTF-16 and in verbatim form ("\\?\C:\...").
std::wstring Verbatim(const std::string& path);

// Writes `size` bytes that differ from file to file (by `seed`) to a new file or over one.
void WriteFile(const std::string& path, std::uint64_t size, unsigned seed = 0);
std::string ReadFile(const std::string& path);
// Changes one byte of a file, at `offset` from its start.
void ChangeByte(const std::string& path, std::uint64_t offset);
void MakeFolder(const std::string& path);
// The names in a folder, sorted, and below it ("sub\\name"); none of "." and "..".
std::vector<std::string> Names(const std::string& folder);
// The attributes of a file, INVALID_FILE_ATTRIBUTES where there is none.
DWORD Attributes(const std::string& path);
void SetAttributes(const std::string& path, DWORD attributes);
// Removes a file or a whole tree, read-only files included.
void Remove(const std::string& path);

// A source folder and a destination folder, open, in a temporary folder; the layer's call
// table is put back after each test.
class PlatformTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // What the scan sees of a file of the source folder.
  platform::FileStamp Scanned(const std::string& name);
  // Copies a file of the source folder to the destination folder, under its own name.
  platform::CopyOutcome Copy(const std::string& name);
  // Reads a copy in the destination folder back and compares it with its source.
  platform::VerifyStatus Verify(const std::string& name, platform::SystemError* error);

  TempFolder temp_;
  std::string source_ = temp_.path() + "\\src";
  std::string dest_ = temp_.path() + "\\dest";
  platform::Folder folder_;  // the destination's
};

}  // namespace win32_test
