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

// The folders Windows keeps at the root of a drive for itself, which an ordinary user can't
// read, whatever their attributes say.
bool IsDriveSystemFolder(const std::string& folder, std::wstring_view name) {
  if (folder.size() != 3) return false;  // "D:\"
  const std::wstring key = win32::UpperKey(name);
  return key == L"SYSTEM VOLUME INFORMATION" || key == L"$RECYCLE.BIN";
}

// Fills in what the entry is.
void DescribeItem(const std::string& folder, std::wstring_view wideName, const std::string& name,
                  const WIN32_FIND_DATAW& found, FolderItem* item) {
  if (win32::IsUnholdable(wideName)) {
    item->kind = ItemKind::kUnholdable;
    return;
  }
  DWORD attributes = found.dwFileAttributes;
  item->size = win32::SizeOf(found.nFileSizeHigh, found.nFileSizeLow);
  item->modified = win32::Ticks(found.ftLastWriteTime);
  HANDLE handle = win32::OpenForInformation(win32::Join(folder, name));
  if (handle != INVALID_HANDLE_VALUE) {
    // Through a link or a junction, what it leads to.
    win32::Describe(handle, &item->id, &item->size, &item->modified, &attributes);
    win32::calls.CloseHandle(handle);
  }
  constexpr DWORD kSystemFolder = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    item->kind = ItemKind::kFolder;
    item->systemFolder = (found.dwFileAttributes & kSystemFolder) == kSystemFolder ||
                         IsDriveSystemFolder(folder, wideName);
    item->size = 0;
    item->modified = 0;
  } else {
    item->kind = ItemKind::kFile;
    item->direct = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  }
}

ListStatus ReadEntries(const std::string& path, FolderListing* listing, SystemError* error) {
  std::wstring pattern = win32::CallPath(path);
  pattern += pattern.back() == L'\\' ? L"*" : L"\\*";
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
      const std::wstring_view wideName = found.cFileName;
      if (wideName == L"." || wideName == L"..") continue;
      const std::string name = win32::Narrow(wideName);
      FolderItem item;
      DescribeItem(path, wideName, name, found, &item);
      item.nameAt = static_cast<std::uint32_t>(listing->names.size());
      item.nameLength = static_cast<std::uint32_t>(name.size());
      listing->names.insert(listing->names.end(), name.begin(), name.end());
      listing->names.push_back('\0');
      listing->items.push_back(item);
      keys.push_back(win32::UpperKey(wideName));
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
