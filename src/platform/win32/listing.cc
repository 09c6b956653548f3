// Listing a source folder: every entry, described through a handle of its own (links and
// junctions followed, with the identity that tells a loop), in the order NTFS keeps them.
#include <algorithm>
#include <new>
#include <utility>

#include "platform/platform.h"
#include "platform/win32/calls.h"
#include "platform/win32/win32.h"

namespace platform {
namespace {

constexpr std::size_t kPathCharacters = MAX_PATH - 1;

// Fills in what the entry is. A name that the calls would take for another one is opened in
// its verbatim form; where even that can't reach it, it is left alone.
void DescribeItem(const std::string& folder, const std::string& name, const WIN32_FIND_DATAW& found,
                  FolderItem* item) {
  const std::string path = win32::Join(folder, name);
  if (win32::NeedsVerbatim(name) &&
      (win32::Characters(win32::CallPath(path)) > kPathCharacters ||
       win32::calls.GetFileAttributesW(win32::WidePath(path).c_str()) == INVALID_FILE_ATTRIBUTES)) {
    item->kind = ItemKind::kUnreachable;
    return;
  }
  DWORD attributes = found.dwFileAttributes;
  item->size = win32::SizeOf(found.nFileSizeHigh, found.nFileSizeLow);
  item->modified = win32::Ticks(found.ftLastWriteTime);
  HANDLE handle = win32::OpenForInformation(path);
  if (handle != INVALID_HANDLE_VALUE) {
    // Through a link or a junction, what it leads to.
    win32::Describe(handle, &item->id, &item->size, &item->modified, &attributes);
    win32::calls.CloseHandle(handle);
  }
  constexpr DWORD kSystemFolder = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    item->kind = ItemKind::kFolder;
    item->systemFolder = (found.dwFileAttributes & kSystemFolder) == kSystemFolder;
    item->size = 0;
    item->modified = 0;
  } else {
    item->kind = ItemKind::kFile;
    item->direct = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  }
}

ListStatus ReadEntries(const std::string& path, FolderListing* listing, SystemError* error) {
  const std::wstring pattern = win32::WidePath(path) + (path.back() == '\\' ? L"*" : L"\\*");
  WIN32_FIND_DATAW found;
  HANDLE search = win32::calls.FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // A drive root has no "." or "..": an empty one has nothing to find at all.
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return ListStatus::kOk;
    *error = win32::LastError();
    return IsOutOfMemory(*error) ? ListStatus::kOutOfMemory : ListStatus::kFailed;
  }
  ListStatus status = ListStatus::kOk;
  try {
    std::vector<std::wstring> keys;  // the upper-cased names NTFS sorts by
    do {
      const std::string name = win32::Narrow(found.cFileName);
      if (name == "." || name == "..") continue;
      FolderItem item;
      DescribeItem(path, name, found, &item);
      item.nameAt = static_cast<std::uint32_t>(listing->names.size());
      item.nameLength = static_cast<std::uint32_t>(name.size());
      listing->names.insert(listing->names.end(), name.begin(), name.end());
      listing->names.push_back('\0');
      listing->items.push_back(item);
      keys.push_back(win32::UpperKey(name));
    } while (win32::calls.FindNextFileW(search, &found));
    // The search ends with ERROR_NO_MORE_FILES; any other error cut the listing short.
    if (::GetLastError() != ERROR_NO_MORE_FILES) {
      *error = win32::LastError();
      status = ListStatus::kFailed;
    }
    // NTFS's order: the names upper-cased as Windows does, compared as UTF-16 numbers.
    listing->order.resize(listing->items.size());
    for (std::uint32_t i = 0; i < listing->order.size(); ++i) listing->order[i] = i;
    std::sort(listing->order.begin(), listing->order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return keys[a] != keys[b]
                 ? keys[a] < keys[b]
                 : listing->ViewOf(listing->items[a]) < listing->ViewOf(listing->items[b]);
    });
    for (std::size_t i = 1; i < listing->order.size(); ++i) {
      const std::uint32_t a = listing->order[i - 1];
      const std::uint32_t b = listing->order[i];
      if (keys[a] == keys[b]) {
        listing->collisions.emplace_back(listing->NameOf(listing->items[a]),
                                         listing->NameOf(listing->items[b]));
      }
    }
  } catch (const std::bad_alloc&) {
    status = ListStatus::kOutOfMemory;
  }
  win32::calls.FindClose(search);
  return status;
}

}  // namespace

ListStatus ListFolder(const std::string& path, FolderListing* listing, SystemError* error) {
  listing->names.clear();
  listing->items.clear();
  listing->order.clear();
  listing->collisions.clear();
  listing->self = FileId{};
  HANDLE self = win32::OpenForInformation(path);
  if (self != INVALID_HANDLE_VALUE) {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    DWORD attributes = 0;
    if (!win32::Describe(self, &listing->self, &size, &modified, &attributes)) {
      listing->self = FileId{};
    }
    win32::calls.CloseHandle(self);
  }
  return ReadEntries(path, listing, error);
}

}  // namespace platform
