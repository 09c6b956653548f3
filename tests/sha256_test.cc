// SHA-256 as the platform layer computes it: from bytes, from a file as it is read, and from a
// copy's bytes on their way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "e2e/run_tool.h"
#include "platform/platform.h"
#include "text/manifest_text.h"

namespace {

namespace fs = std::filesystem;

// A failed hash is reported through EXPECT but does not stop the test, and whatever digest was
// left is still returned.
std::string DigestOf(const std::string& bytes) {
  platform::Sha256Digest digest;
  EXPECT_TRUE(platform::Sha256Of(bytes.data(), bytes.size(), &digest));
  return HexOf(digest);
}

TEST(Sha256, GivesTheStandardsDigests) {
  // FIPS 180-2's examples, and a million a's.
  EXPECT_EQ(DigestOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(DigestOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(DigestOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes make exactly 15,625 blocks of 64 bytes, followed by a padding block, so this
  // input exercises long runs of whole blocks.
  EXPECT_EQ(DigestOf(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// SetUp opens the temporary folder for reading, and every test in this fixture works through
// folder_. TearDown closes it.
class HashingTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::SystemError code = 0;
    ASSERT_TRUE(platform::OpenFolderToRead(temp_.str(), &folder_, &code));
  }
  void TearDown() override { platform::CloseFolder(&folder_); }

  // Bytes that differ from file to file, across several of the layer's reads.
  std::string Write(const std::string& name, std::size_t size) {
    // The generator is seeded with the size, so a given size always yields the same bytes.
    std::mt19937 random(static_cast<unsigned>(size));
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is hashed.
    std::ofstream(temp_.path() / name, std::ios::binary) << bytes;
    return bytes;
  }

  e2e::TempDir temp_;
  platform::Folder folder_;
};

TEST_F(HashingTest, HashesAFileAsItIsReadAndTellsWhatIsNotOne) {
  // Each size is hashed both ways, with fromDevice false and true, and progress must end at
  // exactly the file's size, including 0 for an empty file.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3} << 20}) {
    const std::string bytes = Write("file", size);
    for (const bool fromDevice : {false, true}) {
      platform::Sha256Digest digest;
      std::atomic<std::uint64_t> progress{0};
      platform::SystemError error = 0;
      ASSERT_EQ(platform::HashFileIn(folder_, "file", fromDevice, &digest, &progress, &error),
                platform::ReadStatus::kRead);
      EXPECT_EQ(HexOf(digest), DigestOf(bytes)) << size;
      EXPECT_EQ(progress.load(), size);
    }
  }
  fs::create_directory(temp_.path() / "folder");
  // The relative link points at the file next to it, yet it must still be reported as kNotAFile.
  fs::create_symlink("file", temp_.path() / "link");
  const struct {
    const char* name;
    platform::ReadStatus status;
  } cases[] = {{"missing", platform::ReadStatus::kMissing},
               {"missing/below", platform::ReadStatus::kMissing},
               {"folder", platform::ReadStatus::kNotAFile},
               {"link", platform::ReadStatus::kNotAFile}};
  for (const auto& c : cases) {
    platform::Sha256Digest digest;
    platform::SystemError error = 0;
    // Progress may be null here.
    EXPECT_EQ(platform::HashFileIn(folder_, c.name, false, &digest, nullptr, &error), c.status)
        << c.name;
  }
}

TEST_F(HashingTest, HashesTheBytesOfACopyOnTheirWayHolesIncluded) {
  // The 7 extra bytes leave a short tail after the whole mebibytes.
  const std::string bytes = Write("dense", (std::size_t{5} << 20) + 7);
  // Data, a hole of several reads, data, and a hole at the end.
  {
    std::ofstream sparse(temp_.path() / "sparse", std::ios::binary);
    sparse << "head";
    // The file holds 4 bytes at offset 0 and 6 bytes at 9 MiB. The resize below then adds zero
    // bytes up to 12 MiB, so the file ends in nearly 3 MiB of zeros.
    sparse.seekp(std::streamoff{9} << 20);
    sparse << "middle";
  }
  fs::resize_file(temp_.path() / "sparse", std::uintmax_t{12} << 20);
  fs::create_directory(temp_.path() / "copies");
  platform::Folder copies;
  platform::SystemError error = 0;
  ASSERT_TRUE(platform::OpenFolderToRead((temp_.path() / "copies").string(), &copies, &error));
  for (const char* name : {"dense", "sparse"}) {
    const fs::path from = temp_.path() / name;
    platform::FileId id;
    ASSERT_EQ(platform::QueryPath(from.string(), nullptr, &id), platform::PathKind::kFile);
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    ASSERT_TRUE(platform::ModificationTime(from.string(), &seconds, &nanoseconds, &error));
    // The modification time is given as one count of nanoseconds, seconds times 1,000,000,000 plus
    // the nanoseconds.
    const platform::FileStamp scanned{fs::file_size(from), id, false,
                                      seconds * 1000000000 + nanoseconds, 0};
    platform::Sha256Digest digest;
    const platform::CopyOutcome outcome =
        platform::CopyNewFile(from.string(), copies, name, scanned, nullptr, &digest);
    ASSERT_EQ(outcome.status, platform::CopyStatus::kCopied) << name;
    const std::string source = e2e::ReadFile(from);
    EXPECT_EQ(e2e::ReadFile(temp_.path() / "copies" / name), source) << name;
    EXPECT_EQ(HexOf(digest), DigestOf(source)) << name;
  }
  platform::CloseFolder(&copies);
}

TEST_F(HashingTest, WritesANewFileInAFolderNeverOverAnother) {
  Write("taken", 10);
  platform::NewFile file;
  platform::SystemError error = 0;
  // An existing name is refused before anything is written.
  EXPECT_FALSE(platform::StartNewFileIn(folder_, "taken", &file, &error));
  ASSERT_TRUE(platform::StartNewFileIn(folder_, "new", &file, &error));
  // Nothing under its name until it is published.
  EXPECT_FALSE(fs::exists(temp_.path() / "new"));
  std::fputs("whole", file.stream);
  ASSERT_TRUE(platform::PublishNewFile(&file, &error));
  EXPECT_EQ(e2e::ReadFile(temp_.path() / "new"), "whole");
  std::string read;
  EXPECT_EQ(platform::ReadFileIn(folder_, "new", true, &read, &error), platform::ReadStatus::kRead);
  EXPECT_EQ(read, "whole");
}

// The count is split by floor division, so nanoseconds always stay below one second. For example,
// 1,100,000,000,123,456,789 gives 1,100,000,000 s and 123,456,789 ns, and -1 gives -1 s and
// 999,999,999 ns.
TEST(ScannedTime, IsTheScansTimeInUtc) {
  const platform::FileTime time = platform::ScannedTime(1100000000123456789);
  EXPECT_EQ(time.seconds, 1100000000);
  EXPECT_EQ(time.nanoseconds, 123456789u);
  const platform::FileTime before = platform::ScannedTime(-1);
  EXPECT_EQ(before.seconds, -1);
  EXPECT_EQ(before.nanoseconds, 999999999u);
}

}  // namespace
