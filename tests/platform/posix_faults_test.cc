// Faults of the system calls under a copy, a folder and the plan file, made through the layer's
// call table: whichever call fails, the caller gets that call's error, and nothing is left under
// the target's name nor under a temporary one. Refusals of a file system that keeps no
// permissions or times are not failures: the copy is made, and the refusal is told.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/calls.h"

namespace {

namespace fs = std::filesystem;
using platform::posix::calls;
using platform::posix::Calls;
using platform::posix::kSystemCalls;

// The one call made to fail: its error, and how many of its calls succeed first.
struct Fault {
  int error = 0;
  int succeeding = 0;
};
Fault g_fault;

template <auto Member, typename Function>
struct Failing;

template <auto Member, typename Result, typename... Args>
struct Failing<Member, Result (*)(Args...)> {
  static Result Call(Args... args) {
    if (g_fault.succeeding-- > 0) return (kSystemCalls.*Member)(args...);
    errno = g_fault.error;
    return static_cast<Result>(-1);
  }
};

// Makes the call `Member` fail with `error` after `succeeding` calls that go through.
template <auto Member>
void MakeFail(int error, int succeeding) {
  g_fault = Fault{error, succeeding};
  using Function = std::remove_reference_t<decltype(calls.*Member)>;
  calls.*Member = &Failing<Member, Function>::Call;
}

// A file system without nameless files: the copy goes through a hidden temporary.
int OpenWithoutNamelessFiles(int folder, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return kSystemCalls.openat(folder, path, flags, mode);
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(entry.path().lexically_relative(folder).string());
  }
  return names;
}

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PosixFaults : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quorvel-platform-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "dest");
    // Larger than one chunk of either way of copying, so that a fault can come half-way.
    std::string data(std::size_t{17} << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
    std::ofstream(root_ / "source.bin", std::ios::binary) << data;
    // Writable by all, which the umask keeps from a new file: its mode is set afterwards.
    fs::permissions(root_ / "source.bin", fs::perms(0666));
    std::string failed;
    platform::SystemError error = 0;
    ASSERT_TRUE(platform::OpenDestination((root_ / "dest").string(), &folder_, &failed, &error));
  }

  void TearDown() override {
    calls = kSystemCalls;
    platform::CloseFolder(&folder_);
    fs::remove_all(root_);
  }

  // Copies source.bin to copy.bin; with `digest`, hashing it on its way (-m).
  platform::CopyOutcome Copy(platform::Sha256Digest* digest = nullptr) {
    struct stat st {};
    EXPECT_EQ(stat((root_ / "source.bin").c_str(), &st), 0);
    platform::FileStamp scanned;
    scanned.size = static_cast<std::uint64_t>(st.st_size);
    scanned.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                  true};
    scanned.direct = true;
    scanned.modified = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    std::atomic<std::uint64_t> progress{0};
    return platform::CopyNewFile((root_ / "source.bin").string(), folder_, "copy.bin", scanned,
                                 &progress, digest);
  }

  fs::path root_;
  platform::Folder folder_;
};

TEST_F(PosixFaults, AFailedCallLeavesNoCopyAndNoTemporary) {
  enum Ways { kBoth, kNameless, kTemporary };
  struct Case {
    const char* what;
    void (*inject)(int error, int succeeding);
    int error;
    int succeeding;
    Ways ways = kBoth;
    bool hashed = false;  // -m: the bytes go through a buffer of the program's own
  };
  const Case cases[] = {
      {"copy_file_range fails at once", MakeFail<&Calls::copy_file_range>, EIO, 0},
      {"copy_file_range fails half-way", MakeFail<&Calls::copy_file_range>, EIO, 1},
      {"the permissions can't be set", MakeFail<&Calls::fchmod>, EIO, 0},
      {"the times can't be set", MakeFail<&Calls::futimens>, EIO, 0},
      {"the name can't be given", MakeFail<&Calls::linkat>, EIO, 0, kNameless},
      {"the name can't be given", MakeFail<&Calls::renameat2>, EIO, 0, kTemporary},
      {"the copy's data are lost at close", MakeFail<&Calls::close>, EIO, 0},
      // Once copy_file_range is refused, the program reads and writes for the rest of its run:
      // the cases of reading and writing come last.
      {"a read error half-way", MakeFail<&Calls::pread>, EIO, 2},
      {"the disk is full half-way", MakeFail<&Calls::pwrite>, ENOSPC, 2},
      {"a read error half-way, hashed", MakeFail<&Calls::pread>, EIO, 2, kBoth, true},
      {"the disk is full half-way, hashed", MakeFail<&Calls::pwrite>, ENOSPC, 2, kBoth, true},
  };
  for (const Case& c : cases) {
    if (c.inject == MakeFail<&Calls::pread>) {
      MakeFail<&Calls::copy_file_range>(EXDEV, 0);
      EXPECT_EQ(Copy().status, platform::CopyStatus::kCopied);
      fs::remove(root_ / "dest/copy.bin");
    }
    for (const bool nameless : {true, false}) {
      if (c.ways == (nameless ? kTemporary : kNameless)) continue;
      SCOPED_TRACE(std::string(c.what) + (nameless ? "" : ", through a hidden temporary"));
      calls = kSystemCalls;
      if (!nameless) calls.openat = OpenWithoutNamelessFiles;
      c.inject(c.error, c.succeeding);
      platform::Sha256Digest digest;
      const platform::CopyOutcome outcome = Copy(c.hashed ? &digest : nullptr);
      calls = kSystemCalls;
      EXPECT_EQ(outcome.status, platform::CopyStatus::kFailed);
      EXPECT_EQ(outcome.error, c.error) << std::strerror(outcome.error);
      EXPECT_EQ(Entries(root_ / "dest"), std::vector<std::string>{});
    }
  }
}

// Whether the fake pwrite below writes at most a few bytes more than a block each time, as a
// write may, so that the copy has to write the rest again, from where it stopped.
bool g_shortWrites = false;

ssize_t FakePwrite(int fd, const void* data, std::size_t length, off_t at) {
  if (g_shortWrites) length = std::min<std::size_t>(length, 4096 + 100);
  return kSystemCalls.pwrite(fd, data, length, at);
}

// -m: the copy is the source, and its digest the SHA-256 of both, whatever size the file has
// (none, less than a block, pieces of the copy's buffer and a rest) and whatever the writes do.
TEST_F(PosixFaults, AHashedCopyIsTheSourceAndHasItsDigest) {
  const std::size_t sizes[] = {(std::size_t{17} << 20) + 1234, (std::size_t{300} << 10) + 5,
                               std::size_t{1} << 20, 1000, 0};
  for (const bool shortWrites : {false, true}) {
    for (const std::size_t size : sizes) {
      SCOPED_TRACE(std::to_string(size) + " bytes" + (shortWrites ? ", short writes" : ""));
      std::string data(size, '\0');
      for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 13 + i / 4099);
      std::ofstream(root_ / "source.bin", std::ios::binary | std::ios::trunc) << data;
      g_shortWrites = shortWrites;
      calls.pwrite = FakePwrite;
      platform::Sha256Digest digest;
      const platform::CopyOutcome outcome = Copy(&digest);
      calls = kSystemCalls;
      ASSERT_EQ(outcome.status, platform::CopyStatus::kCopied) << std::strerror(outcome.error);
      EXPECT_EQ(Contents(root_ / "dest/copy.bin"), data);
      platform::Sha256Digest expected;
      ASSERT_TRUE(platform::Sha256Of(data.data(), data.size(), &expected));
      EXPECT_EQ(digest, expected);
      fs::remove(root_ / "dest/copy.bin");
    }
  }
}

TEST_F(PosixFaults, AFileSystemThatKeepsNoPermissionsOrTimesGetsTheCopyAllTheSame) {
  struct Case {
    const char* what;
    void (*inject)(int error, int succeeding);
    int error;
  };
  const Case cases[] = {
      {"permissions refused", MakeFail<&Calls::fchmod>, EPERM},
      {"permissions not kept", MakeFail<&Calls::fchmod>, EOPNOTSUPP},
      {"times refused", MakeFail<&Calls::futimens>, EPERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.inject(c.error, 0);
    const platform::CopyOutcome outcome = Copy();
    calls = kSystemCalls;
    EXPECT_EQ(outcome.status, platform::CopyStatus::kCopied);
    EXPECT_EQ(outcome.loss.error, c.error);
    EXPECT_EQ(Contents(root_ / "dest/copy.bin"), Contents(root_ / "source.bin"));
    fs::remove(root_ / "dest/copy.bin");
  }
}

// An ACL as the kernel keeps it: its owner may read and write, nobody (65534) may read, its
// group nothing, within a mask of read.
std::string NobodyMayReadAcl() {
  std::string acl;
  const auto add = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) acl += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  add(2, 4);  // the version
  const struct {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
  } entries[] = {{0x01, 6, 0xFFFFFFFF},
                 {0x02, 4, 65534},
                 {0x04, 0, 0xFFFFFFFF},
                 {0x10, 4, 0xFFFFFFFF},
                 {0x20, 0, 0xFFFFFFFF}};
  for (const auto& entry : entries) {
    add(entry.tag, 2);
    add(entry.permissions, 2);
    add(entry.id, 4);
  }
  return acl;
}

TEST_F(PosixFaults, AnAclTheDestinationRefusesLeavesTheCopyNoWider) {
  const std::string acl = NobodyMayReadAcl();
  const fs::path source = root_ / "source.bin";
  fs::permissions(source, fs::perms(0600));
  if (setxattr(source.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "the file system here keeps no ACLs: " << std::strerror(errno);
  }
  // As the source shows it, the group may read: that is the ACL's mask.
  struct stat st {};
  ASSERT_EQ(stat(source.c_str(), &st), 0);
  ASSERT_EQ(st.st_mode & 0777, 0640u);

  platform::CopyOutcome outcome = Copy();
  ASSERT_EQ(outcome.status, platform::CopyStatus::kCopied);
  EXPECT_EQ(outcome.loss.error, 0);
  char kept[256];
  const ssize_t size =
      getxattr((root_ / "dest/copy.bin").c_str(), "system.posix_acl_access", kept, sizeof kept);
  ASSERT_GT(size, 0);
  EXPECT_EQ(std::string(kept, static_cast<std::size_t>(size)), acl);
  fs::remove(root_ / "dest/copy.bin");

  MakeFail<&Calls::fsetxattr>(EOPNOTSUPP, 0);
  outcome = Copy();
  calls = kSystemCalls;
  ASSERT_EQ(outcome.status, platform::CopyStatus::kCopied);
  EXPECT_EQ(outcome.loss.error, EOPNOTSUPP);
  ASSERT_EQ(stat((root_ / "dest/copy.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the group reads the copy no more than the source
}

TEST_F(PosixFaults, FoldersAndTheFlushTellTheirCallsError) {
  platform::Folder child;
  platform::SystemError error = 0;
  MakeFail<&Calls::mkdirat>(EACCES, 0);
  EXPECT_EQ(platform::OpenFolderIn(folder_, "sub", platform::CreateMode::kPrivate, &child, &error),
            platform::OpenStatus::kFailed);
  EXPECT_EQ(error, EACCES);
  EXPECT_FALSE(fs::exists(root_ / "dest/sub"));

  MakeFail<&Calls::syncfs>(EIO, 0);
  EXPECT_FALSE(platform::SyncFileSystem(folder_, &error));
  EXPECT_EQ(error, EIO);

  std::ofstream(root_ / "dest/file") << "x";
  MakeFail<&Calls::unlinkat>(EROFS, 0);
  EXPECT_FALSE(platform::RemoveFileIn(folder_, "file", &error));
  EXPECT_EQ(error, EROFS);
}

TEST_F(PosixFaults, APlanFileThatCantBeNamedLeavesNothing) {
  for (const bool nameless : {true, false}) {
    SCOPED_TRACE(nameless ? "nameless" : "through a hidden temporary");
    calls = kSystemCalls;
    if (!nameless) calls.openat = OpenWithoutNamelessFiles;
    const std::string path = (root_ / "dest/plan.tsv").string();
    platform::NewFile file;
    bool exists = false;
    platform::SystemError error = 0;
    ASSERT_TRUE(platform::StartNewFile(path, &file, &exists, &error));
    std::fputs("1\t10\t/a\n", file.stream);
    MakeFail<&Calls::linkat>(EIO, 0);
    MakeFail<&Calls::renameat2>(EIO, 0);
    EXPECT_FALSE(platform::PublishNewFile(&file, &error));
    EXPECT_EQ(error, EIO);
    EXPECT_EQ(Entries(root_ / "dest"), std::vector<std::string>{});
  }
}

}  // namespace
