// Listing a source folder: every entry, in the order NTFS keeps them.
#include <algorithm>
#include <new>
#include <utility>

#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace platform {
namespace {

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// NTFS keeps a folder's entries in the order of their upper-cased names; every file system
// is listed in that order, so a plan does not depend on where the tree lies.
bool ComesBefore(const FolderItem& a, const FolderItem& b) {
  const std::size_t common = std::min(a.name.size(), b.name.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(UpperAscii(a.name[i]));
    const auto y = static_cast<unsigned char>(UpperAscii(b.name[i]));
    if (x != y) return x < y;
  }
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;
}

ListStatus ReadEntries(const std::string& path, FolderListing* listing, SystemError* error) {
  const std::string pattern = path + "\\*";
  WIN32_FIND_DATAA found;
  HANDLE search = ::FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // A drive root has no "." or "..": an empty one has nothing to find at all.
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return ListStatus::kOk;
    *error = win32::LastError();
    return IsOutOfMemory(*error) ? ListStatus::kOutOfMemory : ListStatus::kFailed;
  }
  ListStatus status = ListStatus::kOk;
  try {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      FolderItem item;
      item.name = name;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        item.kind = ItemKind::kFolder;
      } else {
        item.kind = ItemKind::kFile;
        item.size = win32::SizeOf(found.nFileSizeHigh, found.nFileSizeLow);
      }
      listing->items.push_back(std::move(item));
    } while (::FindNextFileA(search, &found));
    // The search ends with ERROR_NO_MORE_FILES; any other error cut the listing short.
    if (::GetLastError() != ERROR_NO_MORE_FILES) {
      *error = win32::LastError();
      status = ListStatus::kFailed;
    }
    std::sort(listing->items.begin(), listing->items.end(), ComesBefore);
  } catch (const std::bad_alloc&) {
    status = ListStatus::kOutOfMemory;
  }
  ::FindClose(search);
  return status;
}

}  // namespace

ListStatus ListFolder(const std::string& path, FolderListing* listing, SystemError* error) {
  listing->items.clear();
  listing->self = FileId{};
  return ReadEntries(path, listing, error);
}

}  // namespace platform
