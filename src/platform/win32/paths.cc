// Paths, errors and the facts of the Windows platform.
#include <io.h>

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/win32/calls.h"
#include "platform/win32/win32.h"

namespace platform {

const char kPathSeparator = '\\';
const char* const kSwitchChars = "-/";
const char* const kUsageExample = "  quorvel \"c:\\my backups\" \"c:\\to cut\" -b -u=650mb -t=4kb";
const std::size_t kMappedPrefixLength = 2;
const std::size_t kFolderWalkStart = 3;
const bool kBackslashInNames = false;
const bool kQuotesInNames = false;

namespace win32 {

// The high word goes above the low one: high 1 and low 5 give 4,294,967,301.
std::uint64_t SizeOf(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// Whole seconds and the rest in nanoseconds: 116,444,736,000,000,000 ticks, the start of 1970,
// give 0 s and 0 ns; earlier times give negative seconds, and the rest stays below 10,000,000, so
// times 100 it still fits in 32 bits.
void UnixTime(const FILETIME& time, std::int64_t* seconds, std::uint32_t* nanoseconds) {
  // File times count 100 ns from 1601; 11,644,473,600 seconds lie between 1601 and 1970.
  const std::uint64_t ticks = SizeOf(time.dwHighDateTime, time.dwLowDateTime);
  *seconds = static_cast<std::int64_t>(ticks / 10000000) - 11644473600LL;
  *nanoseconds = static_cast<std::uint32_t>(ticks % 10000000) * 100;
}

// The raw 100 ns count from 1601, kept whole, so that stamps compare exactly.
std::int64_t Ticks(const FILETIME& time) {
  return static_cast<std::int64_t>(SizeOf(time.dwHighDateTime, time.dwLowDateTime));
}

// Creation and change times stay zero, which SetFileInformationByHandle takes as leaving them as
// they are; zero attributes would mean the same, so a file with none is given
// FILE_ATTRIBUTE_NORMAL.
FILE_BASIC_INFO BasicInfo(const FILETIME& accessed, const FILETIME& written, DWORD attributes) {
  FILE_BASIC_INFO basic{};
  basic.LastAccessTime.LowPart = accessed.dwLowDateTime;
  basic.LastAccessTime.HighPart = static_cast<LONG>(accessed.dwHighDateTime);
  basic.LastWriteTime.LowPart = written.dwLowDateTime;
  basic.LastWriteTime.HighPart = static_cast<LONG>(written.dwHighDateTime);
  basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  return basic;
}

// "D:\" and "x" give "D:\x"; "D:\a" and "x" give "D:\a\x".
std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '\\') return folder + name;  // a drive's root
  return folder + "\\" + name;
}

SystemError LastError() {
  return static_cast<SystemError>(::GetLastError());
}

}  // namespace win32

namespace {

UINT g_outputCodePage = 0;  // the console's own, put back at exit

// Registered with atexit only once PrepareOutput has changed the code page.
void RestoreOutputCodePage() {
  if (g_outputCodePage != 0) ::SetConsoleOutputCP(g_outputCodePage);
}

// Invalid names and ERROR_DIRECTORY count as missing too, so QueryPath answers kMissing for them
// rather than kUnreadable.
bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_NAME || error == ERROR_DIRECTORY;
}

}  // namespace

// Asks the system for the error's text in the default language; when there is none, the result is
// "error" and the number, such as "error 5".
std::string ErrorText(SystemError error) {
  char buffer[512];
  DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), 0, buffer, sizeof buffer, nullptr);
  // The system's texts end with a full stop and a line break; the reason line has its own.
  while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n' ||
                        buffer[length - 1] == '.' || buffer[length - 1] == ' ')) {
    // "Access is denied.\r\n" is cut to "Access is denied".
    --length;
  }
  if (length == 0) {
    std::snprintf(buffer, sizeof buffer, "error %d", error);
    return buffer;
  }
  return std::string(buffer, length);
}

bool IsOutOfMemory(SystemError error) {
  return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY;
}

bool IsOutOfSpace(SystemError error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

// "C:\x" has it; "C:x" and "\\srv\share" don't.
bool HasRootForm(const std::string& full) {
  return full.size() >= 3 && full[1] == ':' && full[2] == '\\';
}

// An unknown identity matches nothing, not even another unknown one.
bool SameFile(const FileId& a, const FileId& b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

// The error is set only on failure and only when asked for; the identity is left as it was when
// the path can't be opened, and reset to unknown when it can't be described.
PathKind QueryPath(const std::string& path, SystemError* error, FileId* id) {
  const DWORD attributes = win32::calls.GetFileAttributesW(win32::CallPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    if (error != nullptr) *error = static_cast<SystemError>(code);
    return IsMissing(code) ? PathKind::kMissing : PathKind::kUnreadable;
  }
  if (id != nullptr) {
    // The volume's serial number and the file's index, through a handle that asks for no
    // access, so that folders can be opened too.
    HANDLE handle = win32::OpenForInformation(path);
    if (handle != INVALID_HANDLE_VALUE) {
      std::uint64_t size = 0;
      std::int64_t modified = 0;
      DWORD described = 0;
      if (!win32::Describe(handle, id, &size, &modified, &described)) *id = FileId{};
      win32::calls.CloseHandle(handle);
    }
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kFolder : PathKind::kFile;
}

// The last write time in Unix seconds and nanoseconds, read without opening the file.
bool ModificationTime(const std::string& path, std::int64_t* seconds, std::uint32_t* nanoseconds,
                      SystemError* error) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!win32::calls.GetFileAttributesExW(win32::CallPath(path).c_str(), GetFileExInfoStandard,
                                         &data)) {
    *error = win32::LastError();
    return false;
  }
  win32::UnixTime(data.ftLastWriteTime, seconds, nanoseconds);
  return true;
}

bool StdoutIsTerminal() {
  return ::_isatty(::_fileno(stdout)) != 0;
}

// 80 columns when standard output is no console; otherwise the visible window's width, Left 0 and
// Right 119 giving 120.
int TerminalWidth() {
  CONSOLE_SCREEN_BUFFER_INFO information;
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &information)) return 80;
  return information.srWindow.Right - information.srWindow.Left + 1;
}

void PrepareOutput() {
  // The program's text is UTF-8 where the manifest made that the ANSI code page; a console
  // shows it right only in that code page too.
  DWORD mode = 0;
  // Nothing changes unless the ANSI code page is UTF-8 and standard output is a console.
  if (::GetACP() != CP_UTF8 || !::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode)) return;
  const UINT current = ::GetConsoleOutputCP();
  // Already UTF-8, or it can't be set: there is nothing to put back, so no exit handler is
  // registered.
  if (current == CP_UTF8 || !::SetConsoleOutputCP(CP_UTF8)) return;
  g_outputCodePage = current;
  std::atexit(RestoreOutputCodePage);
}

}  // namespace platform
