// A typed folder name made a full path. Windows' own resolution (GetFullPathName) drops a
// trailing dot or space from every name, so that "photos." would name the folder "photos": only
// the start of the path (the current folder, a drive's current folder or root) is taken from
// Windows; the names typed are kept as they are, and "." and ".." are resolved as Windows does.
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/calls.h"
#include "platform/win32/win32.h"

namespace platform {
namespace {

// What the verbatim form holds, after its "\\?\".
constexpr std::size_t kLongestPath = 32767 - 4;

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

bool IsDrivePath(const std::wstring& path) {
  return path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
}

// Windows' full path of a name that ends in nothing it would strip.
bool SystemFullPath(const std::wstring& name, std::wstring* full, SystemError* error) {
  DWORD size = MAX_PATH;
  for (;;) {
    std::wstring buffer(size, L'\0');
    const DWORD length = win32::calls.GetFullPathNameW(name.c_str(), size, buffer.data(), nullptr);
    if (length == 0) {
      *error = win32::LastError();
      return false;
    }
    if (length < size) {
      buffer.resize(length);
      *full = std::move(buffer);
      return true;
    }
    size = length;  // what it needs, the terminator included
  }
}

// The full path the typed one starts from, and where the typed names begin.
bool Base(const std::wstring& typed, std::wstring* base, std::size_t* names, SystemError* error) {
  if (typed.size() >= 2 && typed[1] == L':') {
    *names = 2;
    if (typed.size() >= 3 && IsSeparator(typed[2])) {
      *base = typed.substr(0, 2) + L"\\";
      return true;
    }
    return SystemFullPath(typed.substr(0, 2), base, error);  // that drive's current folder
  }
  *names = 0;
  if (!typed.empty() && IsSeparator(typed[0])) return SystemFullPath(L"\\", base, error);
  return SystemFullPath(L".", base, error);
}

std::wstring Resolve(const std::wstring& base, const std::wstring& typed, std::size_t from) {
  std::vector<std::wstring> names;
  const auto add = [&names](const std::wstring& path, std::size_t at) {
    while (at < path.size()) {
      std::size_t end = at;
      while (end < path.size() && !IsSeparator(path[end])) ++end;
      const std::wstring name = path.substr(at, end - at);
      if (name == L"..") {
        if (!names.empty()) names.pop_back();
      } else if (!name.empty() && name != L".") {
        names.push_back(name);
      }
      at = end + 1;
    }
  };
  add(base, 3);
  add(typed, from);
  std::wstring full = base.substr(0, 3);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) full += L'\\';
    full += names[i];
  }
  return full;
}

}  // namespace

bool FullPath(const std::string& typed, std::string* full, SystemError* error) {
  std::wstring wide = win32::Wide(typed);
  // A verbatim path is a full path already.
  if (wide.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    wide = L"\\\\" + wide.substr(8);
  } else if (wide.rfind(L"\\\\?\\", 0) == 0) {
    wide.erase(0, 4);
  }
  std::wstring result;
  if (wide.size() >= 2 && IsSeparator(wide[0]) && IsSeparator(wide[1])) {
    // A share or a device, which the run refuses: shown as Windows resolves it.
    if (!SystemFullPath(wide, &result, error)) return false;
  } else {
    std::wstring base;
    std::size_t names = 0;
    if (!Base(wide, &base, &names, error)) return false;
    // A current folder on a share takes the typed names as they are: it is refused all the same.
    result = IsDrivePath(base) ? Resolve(base, wide, names) : base + L"\\" + wide.substr(names);
  }
  if (result.size() > kLongestPath) {
    *error = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  *full = win32::Narrow(result);
  return true;
}

}  // namespace platform
