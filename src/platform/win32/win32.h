// What the Windows sources of the platform layer share.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform::win32 {

std::uint64_t SizeOf(DWORD high, DWORD low);

// Seconds and nanoseconds since 1970 of a file time.
void UnixTime(const FILETIME& time, std::int64_t* seconds, std::uint32_t* nanoseconds);

// A file time as one number, for comparisons.
std::int64_t Ticks(const FILETIME& time);

// Joins a folder and a name with one backslash.
std::string Join(const std::string& folder, const std::string& name);

// The error of the last call, as the platform layer reports it.
SystemError LastError();

// True for a name the ANSI calls would not take as it is: one that ends in a dot or a space
// (they are stripped), or a device name such as CON or NUL.txt.
bool NeedsVerbatim(std::string_view name);

// A full path as the calls must be given it: unchanged, or, where one of its names needs it, in
// the verbatim form "\\?\C:\..." that the calls take as it is (within 260 characters).
std::string CallPath(const std::string& path);

// A text in UTF-16, from the ANSI code page (UTF-8, by the manifest), and back.
std::wstring Wide(std::string_view text);
std::string Narrow(std::wstring_view text);

// A full path in the form the calls are given it (CallPath), in UTF-16.
std::wstring WidePath(const std::string& path);

// The number of characters of a text in the ANSI code page.
std::size_t Characters(std::string_view text);

// What a name sorts and compares by on NTFS: its UTF-16 form upper-cased as Windows does.
std::wstring UpperKey(std::string_view name);

// Opens a file or folder for its information only (no data access, so nothing is in the way),
// links followed.
HANDLE OpenForInformation(const std::string& path);

// The identity, size and last write of an open file or folder.
bool Describe(HANDLE handle, FileId* id, std::uint64_t* size, std::int64_t* modified,
              DWORD* attributes);

}  // namespace platform::win32
