// A delete-on-close that can be taken back (FileDispositionInfoEx with its ON_CLOSE flag), as
// Windows 10 has it since version 1709 and Wine doesn't: a file made with FILE_DELETE_ON_CLOSE is
// removed when its handle closes, unless that was taken back meanwhile. Put into the Windows
// layer's call table, so that the tests under Wine take the way real Windows takes.
#pragma once

namespace win32_test {

// The test puts the table back (calls = kSystemCalls) when it is done.
void EmulateDeleteOnClose();

}  // namespace win32_test
