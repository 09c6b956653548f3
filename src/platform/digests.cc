// What both platforms compute alike from their own SHA-256 and their own reading of a file.
#include <algorithm>
#include <new>

#include "platform/platform.h"
#include "platform/sha256.h"

namespace platform {

void Sha256::AddZeros(std::uint64_t count) {
  // 64 KiB of zeros, set up once and shared by every call, fed in pieces: 150000 zeros go in as
  // 65536, 65536 and 18928.
  static const unsigned char kZeros[1 << 16] = {};
  while (count > 0) {
    const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof kZeros));
    Add(kZeros, now);
    count -= now;
  }
}

bool Sha256Of(const void* data, std::size_t length, Sha256Digest* digest) {
  Sha256 hash;
  // When no hash can be started, this returns false and leaves *digest untouched.
  if (!hash.ok()) return false;
  hash.Add(data, length);
  *digest = hash.Finish();
  return true;
}

ReadStatus HashFileIn(const Folder& folder, const std::string& name, bool fromDevice,
                      Sha256Digest* digest, std::atomic<std::uint64_t>* progress,
                      SystemError* error) {
  Sha256 hash;
  if (!hash.ok()) return ReadStatus::kOutOfMemory;
  const ReadStatus status = ReadPiecesIn(
      folder, name, fromDevice,
      [&](const char* data, std::size_t length) {
        hash.Add(data, length);
        // Progress grows with each piece as it is hashed; relaxed order is enough because the
        // count guards no other data.
        if (progress != nullptr) progress->fetch_add(length, std::memory_order_relaxed);
      },
      error);
  // *digest is written only after a whole read; any other status leaves it as it was.
  if (status == ReadStatus::kRead) *digest = hash.Finish();
  return status;
}

ReadStatus ReadFileIn(const Folder& folder, const std::string& name, bool fromDevice,
                      std::string* bytes, SystemError* error) {
  bytes->clear();
  try {
    // A failed allocation while appending becomes kOutOfMemory, with *bytes keeping the pieces
    // appended before it.
    return ReadPiecesIn(
        folder, name, fromDevice,
        [&](const char* data, std::size_t length) { bytes->append(data, length); }, error);
  } catch (const std::bad_alloc&) {
    return ReadStatus::kOutOfMemory;
  }
}

}  // namespace platform
