// The Windows layer held to rules that Windows enforces and Wine doesn't (win32_rules.h): reading
// a copy back unbuffered, taking back a read-only copy, and paths longer than MAX_PATH.
#include "win32_rules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "win32_files.h"

namespace {

using win32_test::kSector;
using win32_test::Names;
using win32_test::ReadFile;
using win32_test::WriteFile;

using WindowsRules = win32_test::PlatformTest;

// The sizes fall on either side of one sector and of a mebibyte, so reading a copy back with
// whole-sector reads must handle a last sector that the file only partly fills.
TEST_F(WindowsRules, ReadsCopiesBackAsUnbufferedReadsMust) {
  win32_test::FollowWindowsRules();
  const std::uint64_t sizes[] = {0,
                                 1,
                                 kSector - 1,
                                 kSector,
                                 kSector + 1,
                                 std::uint64_t{1} << 20,
                                 (std::uint64_t{1} << 20) + 100,
                                 (std::uint64_t{3} << 20) - 1};
  for (unsigned i = 0; i < std::size(sizes); ++i) {
    const std::string name = "file" + std::to_string(i);
    SCOPED_TRACE(name + ", " + std::to_string(sizes[i]) + " bytes");
    WriteFile(source_ + "\\" + name, sizes[i], i);
    ASSERT_EQ(Copy(name).status, platform::CopyStatus::kCopied);
    platform::SystemError error = 0;
    EXPECT_EQ(Verify(name, &error), platform::VerifyStatus::kSame) << platform::ErrorText(error);
    // An empty copy has no last byte to change.
    if (sizes[i] == 0) continue;
    // A copy that differs in its last byte, where the last read ends short, is caught.
    win32_test::ChangeByte(dest_ + "\\" + name, sizes[i] - 1);
    EXPECT_EQ(Verify(name, &error), platform::VerifyStatus::kDiffers) << platform::ErrorText(error);
  }
}

// The source is marked read-only before the rules go in. The copy must keep the attribute, and
// RemoveFileIn must still remove it while the wrappers refuse to delete a read-only file.
TEST_F(WindowsRules, TakesBackAReadOnlyCopy) {
  WriteFile(source_ + "\\fixed.txt", 100);
  win32_test::SetAttributes(source_ + "\\fixed.txt", FILE_ATTRIBUTE_READONLY);
  win32_test::FollowWindowsRules();
  ASSERT_EQ(Copy("fixed.txt").status, platform::CopyStatus::kCopied);
  EXPECT_NE(win32_test::Attributes(dest_ + "\\fixed.txt") & FILE_ATTRIBUTE_READONLY, 0u);
  platform::SystemError error = 0;
  EXPECT_TRUE(platform::RemoveFileIn(folder_, "fixed.txt", &error)) << platform::ErrorText(error);
  // Nothing may be left in the destination, which also rules out a renamed leftover.
  EXPECT_EQ(Names(dest_), std::vector<std::string>{});
}

// Each level adds a 60-character name plus a separator until the path reaches 300 characters.
// Names added once the path is past 200 characters end in a dot, which normal Win32 path handling
// strips, so they can be reached only by the verbatim form.
TEST_F(WindowsRules, ReachesPathsLongerThanMaxPath) {
  win32_test::FollowWindowsRules();
  // A source folder of more than 300 characters, its last name ending in a dot.
  std::string deep = source_;
  std::vector<std::string> names;
  while (deep.size() < 300) {
    names.push_back(std::string(60, 'd') + (deep.size() > 200 ? "." : ""));
    deep += "\\" + names.back();
    win32_test::MakeFolder(deep);
  }
  WriteFile(deep + "\\file.txt", 5000);
  std::string full;
  platform::SystemError error = 0;
  ASSERT_TRUE(platform::FullPath(deep, &full, &error)) << platform::ErrorText(error);
  // The full path must come back exactly as given: no verbatim prefix in the result, and the
  // trailing dots kept.
  EXPECT_EQ(full, deep);
  platform::FolderListing listing;
  ASSERT_EQ(platform::ListFolder(deep, &listing, &error), platform::ListStatus::kOk)
      << platform::ErrorText(error);
  ASSERT_EQ(listing.items.size(), 1u);
  const platform::FolderItem& item = listing.items[0];
  EXPECT_EQ(listing.ViewOf(item), "file.txt");
  EXPECT_EQ(item.kind, platform::ItemKind::kFile);
  EXPECT_EQ(item.size, 5000u);

  // Its place in the destination, reached folder by folder, and the copy made and read there.
  std::vector<platform::Folder> open{folder_};
  // The destination is built one level at a time, each folder opened relative to its parent, so no
  // single call names the whole deep path.
  for (const std::string& name : names) {
    platform::Folder next;
    ASSERT_EQ(
        platform::OpenFolderIn(open.back(), name, platform::CreateMode::kPrivate, &next, &error),
        platform::OpenStatus::kCreated)
        << platform::ErrorText(error);
    open.push_back(next);
  }
  std::atomic<std::uint64_t> progress{0};
  const platform::FileStamp scanned{item.size, item.id, item.direct, item.modified};
  ASSERT_EQ(platform::CopyNewFile(deep + "\\file.txt", open.back(), "file.txt", scanned, &progress)
                .status,
            platform::CopyStatus::kCopied);
  EXPECT_TRUE(platform::SyncFileSystem(open.back(), &error));
  EXPECT_EQ(platform::VerifyCopy(deep + "\\file.txt", open.back(), "file.txt", false, &error),
            platform::VerifyStatus::kSame)
      << platform::ErrorText(error);
  std::vector<platform::FolderEntryState> entries;
  ASSERT_TRUE(platform::ReadFolder(open.back(), &entries, &error)) << platform::ErrorText(error);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "file.txt");
  EXPECT_EQ(entries[0].state.size, 5000u);
  // The folders are closed from the deepest up, stopping before index 0, which is the fixture's
  // folder_.
  for (std::size_t i = open.size() - 1; i > 0; --i) platform::CloseFolder(&open[i]);

  // A destination that deep, created as the user named it.
  platform::Folder destination;
  std::string failed;
  // The destination mirrors the deep source below dest_, plus one more level that doesn't exist
  // yet.
  const std::string deepDestination = dest_ + deep.substr(source_.size()) + "\\units";
  ASSERT_TRUE(platform::OpenDestination(deepDestination, &destination, &failed, &error))
      << failed << ": " << platform::ErrorText(error);
  platform::CloseFolder(&destination);
  EXPECT_NE(win32_test::Attributes(deepDestination), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
