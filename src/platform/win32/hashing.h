// The copy that hashes the bytes on their way (-m), for the Windows copy.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/sha256.h"

namespace platform::win32 {

// Copies `from` to the new file `to` (both as the calls take them) through memory, adding each
// piece to *hash and to *progress, and gives it the source's times, as CopyFileExA does with
// COPY_FILE_FAIL_IF_EXISTS. FALSE, with the last error set, when it fails: ERROR_FILE_EXISTS
// where `to` exists, ERROR_REQUEST_ABORTED once *cancel is set. A partial `to` is left for the
// caller to remove.
BOOL CopyFileHashing(const std::string& from, const std::string& to,
                     std::atomic<std::uint64_t>* progress, const BOOL* cancel, Sha256* hash);

}  // namespace platform::win32
