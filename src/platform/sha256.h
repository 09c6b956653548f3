// SHA-256 in steps, for the platform layer's own sources: each platform computes it with its
// system's library (libcrypto on POSIX, BCrypt on Windows), so that the rest of the program
// sees only digests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/platform.h"

namespace platform {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // False when the library could not start a hash (out of memory); nothing else may be called
  // then.
  bool ok() const { return ok_; }
  void Add(const void* data, std::size_t length);
  // Adds `count` zero bytes: the holes of a sparse file.
  void AddZeros(std::uint64_t count);
  // The digest of everything added; the hash then starts again from nothing.
  Sha256Digest Finish();

 private:
  // The library's own state, kept here where it fits (libcrypto's), or where it points to
  // (BCrypt's).
  alignas(16) unsigned char state_[128];
  bool ok_ = false;
};

// Reads the regular file `name` in `folder` (no link followed) to its end, handing each piece
// to `take`, which may throw std::bad_alloc; with `fromDevice`, the device's own data rather
// than the cache's. kMissing when nothing is there, kNotAFile for anything but a regular file,
// kOutOfMemory, or kFailed with the reason. Each platform has its own; HashFileIn and ReadFileIn
// are made of it.
ReadStatus ReadPiecesIn(const Folder& folder, const std::string& name, bool fromDevice,
                        const std::function<void(const char*, std::size_t)>& take,
                        SystemError* error);

}  // namespace platform
