// Names as the ANSI calls take them, and as NTFS sorts them.
#include <cctype>
#include <vector>

#include "platform/win32/calls.h"
#include "platform/win32/win32.h"

namespace platform::win32 {
namespace {

// The calls treat these as devices, with any extension.
bool IsDeviceName(std::string_view name) {
  const std::string_view base = name.substr(0, name.find('.'));
  std::string upper;
  for (const char c : base) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0) &&
         upper[3] >= '1' && upper[3] <= '9';
}

}  // namespace

bool NeedsVerbatim(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.back() == '.' || name.back() == ' ' || IsDeviceName(name);
}

std::string CallPath(const std::string& path) {
  // Only a drive-letter path can be verbatim; its names are checked one by one.
  if (path.size() < 3 || path[1] != ':' || path[2] != '\\') return path;
  bool needed = false;
  std::string verbatim = "\\\\?\\" + path.substr(0, 2);
  for (std::size_t at = 2; at < path.size();) {
    const std::size_t start = path.find_first_not_of('\\', at);
    if (start == std::string::npos) break;
    std::size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view name = std::string_view(path).substr(start, end - start);
    needed = needed || NeedsVerbatim(name);
    verbatim += '\\';
    verbatim += name;
    at = end;
  }
  if (verbatim.size() == 6) verbatim += '\\';  // a drive's root
  return needed ? verbatim : path;
}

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

std::wstring WidePath(const std::string& path) {
  return Wide(CallPath(path));
}

std::size_t Characters(std::string_view text) {
  std::size_t characters = 0;
  for (const wchar_t c : Wide(text)) characters += (c >= 0xDC00 && c <= 0xDFFF) ? 0 : 1;
  return characters;
}

std::wstring UpperKey(std::string_view name) {
  std::wstring key = Wide(name);
  if (!key.empty()) ::CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
  return key;
}

HANDLE OpenForInformation(const std::string& path) {
  return calls.CreateFileW(WidePath(path).c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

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
