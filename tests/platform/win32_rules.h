// Rules that Windows enforces and Wine doesn't, put into the Windows layer's call table so that
// the tests under Wine meet them too:
// - a file opened unbuffered (FILE_FLAG_NO_BUFFERING, FILE_NO_INTERMEDIATE_BUFFERING) is read
//   only at offsets, in lengths and into buffers that are whole sectors (of 4,096 bytes here,
//   the largest in common use); anything else is refused with ERROR_INVALID_PARAMETER;
// - a read-only file can't be deleted, by any of the ways there are (ERROR_ACCESS_DENIED);
// - a path of MAX_PATH characters or more (a folder's: MAX_PATH - 12) is refused unless it is
//   in its verbatim form ("\\?\C:\..."), with ERROR_FILENAME_EXCED_RANGE.
// What the fakes prove and nothing else does is listed in tests/e2e/windows_e2e_test.cc.
#pragma once

#include <cstddef>

namespace win32_test {

constexpr std::size_t kSector = 4096;

// Puts the rules into the layer's call table (platform::win32::calls); the test puts the table
// back (calls = kSystemCalls) when it is done.
void FollowWindowsRules();

}  // namespace win32_test
