// What the Windows sources of the platform layer share.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace platform::win32 {

std::uint64_t SizeOf(DWORD high, DWORD low);

// Seconds and nanoseconds since 1970 of a file time.
void UnixTime(const FILETIME& time, std::int64_t* seconds, std::uint32_t* nanoseconds);

// Joins a folder and a name with one backslash.
std::string Join(const std::string& folder, const std::string& name);

// The error of the last call, as the platform layer reports it.
SystemError LastError();

}  // namespace platform::win32
