// The Windows layer's copy, called directly: names that Windows' calls would take for others
// are copied as themselves, and a step that fails leaves nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/calls.h"
#include "win32_files.h"

namespace {

using platform::win32::calls;
using platform::win32::kSystemCalls;
using win32_test::Names;
using win32_test::ReadFile;
using win32_test::WriteFile;

class Win32Copy : public testing::Test {
 protected:
  void SetUp() override {
    win32_test::MakeFolder(source_);
    std::string failed;
    platform::SystemError error = 0;
    ASSERT_TRUE(platform::OpenDestination(dest_, &folder_, &failed, &error)) << error;
  }
  void TearDown() override {
    calls = kSystemCalls;
    platform::CloseFolder(&folder_);
  }

  // What the scan sees of a file of the source folder.
  platform::FileStamp Scanned(const std::string& name) {
    platform::FolderListing listing;
    platform::SystemError error = 0;
    EXPECT_EQ(platform::ListFolder(source_, &listing, &error), platform::ListStatus::kOk);
    for (const platform::FolderItem& item : listing.items) {
      if (listing.ViewOf(item) == name) return {item.size, item.id, item.direct, item.modified};
    }
    ADD_FAILURE() << "the scan doesn't see " << name;
    return {};
  }

  platform::CopyOutcome Copy(const std::string& name) {
    std::atomic<std::uint64_t> progress{0};
    return platform::CopyNewFile(source_ + "\\" + name, folder_, name, Scanned(name), &progress);
  }

  win32_test::TempFolder temp_;
  const std::string source_ = temp_.path() + "\\src";
  const std::string dest_ = temp_.path() + "\\dest";
  platform::Folder folder_;
};

TEST_F(Win32Copy, CopiesNamesTheCallsWouldTakeForOthersAsThemselves) {
  const std::vector<std::string> names = {"x",    "x.",      "b ",       "CON",  "nul.",
                                          "COM1", "aux.txt", "LPT1.log", "Prn.x"};
  for (unsigned i = 0; i < names.size(); ++i) WriteFile(source_ + "\\" + names[i], 100 + i, i);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Copy(name).status, platform::CopyStatus::kCopied);
    EXPECT_EQ(ReadFile(dest_ + "\\" + name), ReadFile(source_ + "\\" + name));
  }
}

BOOL WINAPI FlushFailing(HANDLE) {
  ::SetLastError(ERROR_DISK_FULL);
  return FALSE;
}

TEST_F(Win32Copy, ACopyThatCantBeFlushedLeavesNothing) {
  WriteFile(source_ + "\\data.bin", 3 << 20);
  calls.FlushFileBuffers = FlushFailing;
  const platform::CopyOutcome outcome = Copy("data.bin");
  EXPECT_EQ(outcome.status, platform::CopyStatus::kFailed);
  EXPECT_EQ(outcome.error, ERROR_DISK_FULL);
  EXPECT_EQ(Names(dest_), std::vector<std::string>{});
}

}  // namespace
