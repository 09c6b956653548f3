// Paths and names on Windows: a typed folder is made full with every name kept as typed, the
// names Windows can't hold are told, and a drive's own system folders are marked as such.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/win32.h"
#include "win32_files.h"

namespace {

std::string CurrentFolder() {
  // GetCurrentDirectoryW returns the length without the null when the path fits in the buffer.
  wchar_t buffer[MAX_PATH];
  const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, buffer);
  return platform::win32::Narrow(std::wstring_view(buffer, length));
}

TEST(Win32Paths, MakesATypedFolderFullKeepingEveryNameAsTyped) {
  win32_test::TempFolder temp;
  const std::string before = CurrentFolder();
  // Skipping the four characters of "\\?\" leaves the plain path, which becomes the process's
  // current folder until the end of the test.
  ASSERT_TRUE(::SetCurrentDirectoryW(win32_test::Verbatim(temp.path()).c_str() + 4));
  const std::string here = temp.path();
  // The drive letter and its colon, such as "C:".
  const std::string drive = here.substr(0, 2);
  struct Case {
    std::string typed;
    std::string full;  // empty: refused as a path of a share
  };
  // Trailing dots and spaces are kept, "." and ".." are folded lexically (so "a\\..\\b." gives
  // here\\b.), forward slashes become backslashes, a trailing separator is dropped, and ".." at
  // the root stays at the root.
  const Case cases[] = {
      {"photos.", here + "\\photos."},
      {"photos. ", here + "\\photos. "},
      {"a\\..\\b.", here + "\\b."},
      {"a/b/", here + "\\a\\b"},
      {".\\x\\.\\y", here + "\\x\\y"},
      {"\\\\?\\" + here + "\\y.", here + "\\y."},
      {drive + "\\x.\\y ", drive + "\\x.\\y "},
      {drive + "\\", drive + "\\"},
      {drive + "\\..\\..", drive + "\\"},
      {drive + "x.", here + "\\x."},  // the drive's current folder
      {"\\nul.", drive + "\\nul."},
      {"\\\\server\\share\\x", ""},
      {"\\\\?\\UNC\\server\\share", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::string full;
    platform::SystemError error = 0;
    ASSERT_TRUE(platform::FullPath(c.typed, &full, &error)) << platform::ErrorText(error);
    // FullPath still succeeds on a share's path, but the result must not be in root form.
    if (c.full.empty()) {
      EXPECT_FALSE(platform::HasRootForm(full)) << full;
    } else {
      EXPECT_EQ(full, c.full);
      EXPECT_TRUE(platform::HasRootForm(full));
    }
  }
  std::string full;
  platform::SystemError error = 0;
  // A name of 32767 characters after the drive goes past the limit and is refused with
  // ERROR_FILENAME_EXCED_RANGE.
  EXPECT_FALSE(platform::FullPath(drive + "\\" + std::string(32767, 'x'), &full, &error));
  EXPECT_EQ(error, ERROR_FILENAME_EXCED_RANGE);
  ::SetCurrentDirectoryW(platform::win32::Wide(before).c_str());
}

TEST(Win32Paths, TellsTheNamesWindowsCantHold) {
  // Console names with or without an extension, control characters, the characters Windows
  // reserves in names, and a lone high surrogate can't be held.
  const std::wstring unholdable[] = {
      L"CONIN$", L"conout$", L"CONIN$.txt", L"a\rb", L"a\x1b",
      L"a:b",    L"a*b",     L"a?b",        L"a\"b", L"a<b",
      L"a>b",    L"a|b",     L"a\\b",       L"a/b",  std::wstring(1, wchar_t(0xD800))};
  // Device names, trailing dots and spaces, and a valid surrogate pair are held, since verbatim
  // paths keep them as typed.
  const std::wstring holdable[] = {
      L"CON",         L"nul.",  L"x.",      L"b ",    L"COM1",
      L"aux.txt",     L"CONIN", L"CONIN$x", L"Prn.x", L"\x436\x20AC\xE9",
      L"\xD83D\xDE00"};
  for (const std::wstring& name : unholdable) {
    EXPECT_TRUE(platform::win32::IsUnholdable(name)) << platform::win32::Narrow(name);
  }
  for (const std::wstring& name : holdable) {
    EXPECT_FALSE(platform::win32::IsUnholdable(name)) << platform::win32::Narrow(name);
  }
}

TEST(Win32Paths, MarksTheFoldersADriveKeepsForItselfAsSystemFolders) {
  // Folders of those names at the root of this test's drive, with no attributes at all.
  const std::string root = win32_test::TempFolder().path().substr(0, 3);
  const std::vector<std::string> own = {"System Volume Information", "$RECYCLE.BIN"};
  for (const std::string& name : own) {
    // Skipped when either name already exists, so the test never removes the drive's own folders.
    if (win32_test::Attributes(root + name) != INVALID_FILE_ATTRIBUTES) {
      GTEST_SKIP() << root << name << " is there already";
    }
  }
  for (const std::string& name : own) win32_test::MakeFolder(root + name);
  win32_test::MakeFolder(root + "quorvel-plain");
  platform::FolderListing listing;
  platform::SystemError error = 0;
  ASSERT_EQ(platform::ListFolder(root, &listing, &error), platform::ListStatus::kOk);
  int found = 0;
  for (const platform::FolderItem& item : listing.items) {
    const std::string name(listing.ViewOf(item));
    // The plain folder made beside them must come out unmarked, and all three must be found.
    if (name == own[0] || name == own[1] || name == "quorvel-plain") {
      ++found;
      EXPECT_EQ(item.systemFolder, name != "quorvel-plain") << name;
    }
  }
  EXPECT_EQ(found, 3);
  for (const std::string& name : own) win32_test::Remove(root + name);
  win32_test::Remove(root + "quorvel-plain");
}

}  // namespace
