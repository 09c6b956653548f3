// The Windows layer's copy, called directly: names that Windows' calls would take for others
// are copied as themselves, a copy is written under a hidden temporary name, and a step that
// fails leaves nothing behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/calls.h"
#include "win32_delete_on_close.h"
#include "win32_files.h"

namespace {

using platform::win32::calls;
using platform::win32::kSystemCalls;
using win32_test::Names;
using win32_test::ReadFile;
using win32_test::WriteFile;

using Win32Copy = win32_test::PlatformTest;

// Each file gets a size of 100 + i and its own seed, so a copy read from or written to some other
// name shows up as different contents.
TEST_F(Win32Copy, CopiesNamesTheCallsWouldTakeForOthersAsThemselves) {
  const std::vector<std::string> names = {"x",    "x.",      "b ",       "CON",  "nul.",
                                          "COM1", "aux.txt", "LPT1.log", "Prn.x"};
  for (unsigned i = 0; i < names.size(); ++i) WriteFile(source_ + "\\" + names[i], 100 + i, i);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const platform::CopyOutcome outcome = Copy(name);
    EXPECT_EQ(outcome.status, platform::CopyStatus::kCopied) << platform::ErrorText(outcome.error);
    // ReadFile opens verbatim paths, so it reads the file of exactly this name and not a device or
    // a name with its dots or spaces stripped.
    EXPECT_EQ(ReadFile(dest_ + "\\" + name), ReadFile(source_ + "\\" + name));
  }
}

// Stands in for FlushFileBuffers and fails every call the way a full disk would.
BOOL WINAPI FlushFailing(HANDLE) {
  ::SetLastError(ERROR_DISK_FULL);
  return FALSE;
}

TEST_F(Win32Copy, ACopyThatCantBeFlushedLeavesNothing) {
  // 3 << 20 is 3 MiB.
  WriteFile(source_ + "\\data.bin", 3 << 20);
  calls.FlushFileBuffers = FlushFailing;
  const platform::CopyOutcome outcome = Copy("data.bin");
  EXPECT_EQ(outcome.status, platform::CopyStatus::kFailed);
  EXPECT_EQ(outcome.error, ERROR_DISK_FULL);
  // Names lists hidden entries and subfolders too, so a leftover temporary would show here.
  EXPECT_EQ(Names(dest_), std::vector<std::string>{});
}

// What the first write of a copy found in the destination folder, and whether it fails.
struct FirstWrite {
  // Set on the first write, so the folder is looked at only once per copy.
  bool seen = false;
  std::vector<std::string> names;
  DWORD attributes = 0;
  bool fails = false;
};
FirstWrite g_firstWrite;
std::string g_watched;  // the folder it looks in

// Only the first write looks at the destination folder and may fail; every write after it goes to
// the system.
BOOL WINAPI WatchedWrite(HANDLE file, LPCVOID data, DWORD length, LPDWORD written,
                         LPOVERLAPPED overlapped) {
  if (!g_firstWrite.seen) {
    g_firstWrite.seen = true;
    g_firstWrite.names = Names(g_watched);
    // Attributes are read only when the folder holds exactly one entry, the case the test
    // requires.
    if (g_firstWrite.names.size() == 1) {
      g_firstWrite.attributes = win32_test::Attributes(g_watched + "\\" + g_firstWrite.names[0]);
    }
    if (g_firstWrite.fails) {
      ::SetLastError(ERROR_DISK_FULL);
      return FALSE;
    }
  }
  return kSystemCalls.WriteFile(file, data, length, written, overlapped);
}

TEST_F(Win32Copy, WritesUnderATemporaryHiddenFromItsBirthThatAFailureLeavesNowhere) {
  WriteFile(source_ + "\\data.bin", 3 << 20);
  for (const bool deletedOnClose : {false, true}) {
    for (const bool fails : {true, false}) {
      SCOPED_TRACE(std::string(fails ? "a failed write" : "a whole copy") +
                   (deletedOnClose ? ", deleted on close" : ", removed by the run"));
      // The table is reset on every pass, since EmulateDeleteOnClose changes only some of its
      // entries and the watched write is put in afterwards.
      calls = kSystemCalls;
      platform::win32::ForgetWhatCallsTaught();
      if (deletedOnClose) win32_test::EmulateDeleteOnClose();
      // Cleared so the first write of this pass is seen again.
      g_firstWrite = FirstWrite{};
      g_firstWrite.fails = fails;
      g_watched = dest_;
      calls.WriteFile = WatchedWrite;
      const platform::CopyOutcome outcome = Copy("data.bin");
      calls = kSystemCalls;
      // At the first write there must be exactly one entry: a temporary, and nothing under the
      // target's name.
      ASSERT_EQ(g_firstWrite.names.size(), 1u);
      EXPECT_TRUE(platform::IsTemporaryName(g_firstWrite.names[0])) << g_firstWrite.names[0];
      EXPECT_NE(g_firstWrite.attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
      if (fails) {
        EXPECT_EQ(outcome.status, platform::CopyStatus::kFailed);
        EXPECT_EQ(outcome.error, ERROR_DISK_FULL);
        EXPECT_EQ(Names(dest_), std::vector<std::string>{});
      } else {
        EXPECT_EQ(outcome.status, platform::CopyStatus::kCopied);
        EXPECT_EQ(Names(dest_), std::vector<std::string>{"data.bin"});
        // The hidden attribute is gone once the copy has its own name.
        EXPECT_EQ(win32_test::Attributes(dest_ + "\\data.bin") & FILE_ATTRIBUTE_HIDDEN, 0u);
        EXPECT_EQ(ReadFile(dest_ + "\\data.bin"), ReadFile(source_ + "\\data.bin"));
        // Removed so the next pass starts from an empty folder, as the check on the entry count
        // needs.
        win32_test::Remove(dest_ + "\\data.bin");
      }
    }
  }
}

}  // namespace
