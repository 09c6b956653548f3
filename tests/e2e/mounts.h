// File systems of the media units are written to, mounted for a test: a FAT32 volume through
// fusefat, an exFAT volume through exfat-fuse, ext4 with 128-byte inodes (times to the second),
// and a small tmpfs. Each is made in a fresh temporary folder, and unmounted and removed with it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "run_tool.h"

namespace e2e {

enum class Medium { kFat32, kExfat, kExt4SmallInodes, kTmpfs };

// "FAT32", "exFAT", "ext4 -I 128", "tmpfs": for test names and messages.
const char* MediumName(Medium medium);

// How GoogleTest shows a medium, and names a test of it: "FAT32", "exFAT", "ext4I128", "tmpfs".
inline void PrintTo(Medium medium, std::ostream* out) {
  *out << MediumName(medium);
}
std::string MediumTestName(const testing::TestParamInfo<Medium>& param);

class MountedMedium {
 public:
  // Makes a file system of `bytes` and mounts it. Where that can't be done here (not root, no
  // /dev/fuse, no loop device, a tool missing, the mount refused), mounted() is false and why()
  // says which.
  MountedMedium(Medium medium, std::uint64_t bytes);
  ~MountedMedium();
  MountedMedium(const MountedMedium&) = delete;
  MountedMedium& operator=(const MountedMedium&) = delete;

  bool mounted() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  // The mount point: the root folder of the file system.
  const std::filesystem::path& path() const { return mountPoint_; }
  std::string str() const { return mountPoint_.string(); }

 private:
  bool Make(Medium medium, std::uint64_t bytes);
  bool Run(const std::vector<std::string>& command, const std::string& what);

  TempDir folder_;  // holds the image and the mount point
  std::filesystem::path image_;
  std::filesystem::path mountPoint_;
  std::string loopDevice_;  // detached after the unmount; empty when none was used
  bool isMounted_ = false;
  std::string why_;
};

// Skips the rest of a test where the medium can't be mounted, saying why.
#define REQUIRE_MOUNTED(medium) \
  if (!(medium).mounted()) GTEST_SKIP() << (medium).why()

// Runs a command, its output and errors taken together into *output. Returns its exit status,
// or -1 when it did not end normally.
int RunCommand(const std::vector<std::string>& command, std::string* output);

}  // namespace e2e
