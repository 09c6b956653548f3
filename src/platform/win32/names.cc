// Names and paths as the calls take them, and as NTFS sorts them.
#include <cwctype>
#include <vector>

#include "platform/win32/calls.h"
#include "platform/win32/win32.h"

namespace platform::win32 {
namespace {

// The console's own names, which Windows opens as the console wherever it meets them alone.
bool IsConsoleName(std::wstring_view name) {
  // The part before the first dot, with trailing spaces dropped and upper-cased: "conout$ .log"
  // becomes "CONOUT$", so it matches just as the bare name would.
  std::wstring base(name.substr(0, name.find(L'.')));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  for (wchar_t& c : base) c = static_cast<wchar_t>(std::towupper(c));
  return base == L"CONIN$" || base == L"CONOUT$";
}

}  // namespace

// The first call only measures the wide length and the second fills a string of that size; the
// text is read in the ANSI code page, the same one Narrow writes.
std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  const int length =
      ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                        length, nullptr, nullptr);
  return narrow;
}

// A full path becomes the verbatim form the wide calls take: "D:\a\\b" gives "\\?\D:\a\b" and
// "\\srv\share\f" gives "\\?\UNC\srv\share\f"; anything else, a relative path included, goes
// through unchanged.
std::wstring CallPath(const std::string& path) {
  const std::wstring wide = Wide(path);
  std::wstring verbatim;
  std::size_t at = 0;
  if (wide.size() >= 2 && wide[1] == L':') {
    verbatim = L"\\\\?\\" + wide.substr(0, 2);
    at = 2;
  } else if (wide.size() >= 2 && wide[0] == L'\\' && wide[1] == L'\\') {
    verbatim = L"\\\\?\\UNC";
    at = 2;
  } else {
    return wide;  // not a full path: nothing to make verbatim
  }
  // The verbatim form takes every backslash as a separator of its own: runs become one.
  while (at < wide.size()) {
    const std::size_t start = wide.find_first_not_of(L'\\', at);
    if (start == std::wstring::npos) break;
    std::size_t end = wide.find(L'\\', start);
    if (end == std::wstring::npos) end = wide.size();
    verbatim += L'\\';
    verbatim.append(wide, start, end - start);
    at = end;
  }
  // "D:\" leaves just "\\?\D:", six characters ending in the colon; the added backslash makes it
  // the drive's root.
  if (verbatim.size() == 6 && verbatim[5] == L':') verbatim += L'\\';  // a drive's root
  return verbatim;
}

// A name the program can't hold: one with a control character or a character Windows forbids in
// names, a console name, or one that doesn't come back the same through the ANSI code page, so
// that its narrow form would name something else.
bool IsUnholdable(std::wstring_view name) {
  for (const wchar_t c : name) {
    if (c < 0x20 || std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos) {
      return true;
    }
  }
  return IsConsoleName(name) || Wide(Narrow(name)) != name;
}

std::wstring UpperKey(std::wstring_view name) {
  std::wstring key(name);
  if (!key.empty()) ::CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
  return key;
}

// Asks for no access and shares everything, so it disturbs no other user of the file; backup
// semantics let folders open too, and links are followed to what they lead to.
HANDLE OpenForInformation(const std::string& path) {
  return calls.CreateFileW(CallPath(path).c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// On failure none of the outputs is written; on success the identity is marked known.
bool Describe(HANDLE handle, FileId* id, std::uint64_t* size, std::int64_t* modified,
              DWORD* attributes) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!calls.GetFileInformationByHandle(handle, &information)) return false;
  *id = FileId{information.dwVolumeSerialNumber,
               SizeOf(information.nFileIndexHigh, information.nFileIndexLow), true};
  *size = SizeOf(information.nFileSizeHigh, information.nFileSizeLow);
  *modified = Ticks(information.ftLastWriteTime);
  *attributes = information.dwFileAttributes;
  return true;
}

}  // namespace platform::win32
