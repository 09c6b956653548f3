// How finely a file system keeps modification times, learnt on each medium a unit is written to,
// and the comparison of a copy's time with its source's at that resolution.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>

#include "mounts.h"
#include "platform/platform.h"

namespace {

using platform::FileTime;
using platform::TimeResolution;

constexpr std::int64_t kSecond = 1000000000;

TEST(SameTimeAt, AcceptsWhatTheFileSystemMakesOfATimeAndNothingElse) {
  const FileTime given = {1234567891, 412345678};
  struct Case {
    TimeResolution resolution;
    FileTime kept;
    bool same;
  };
  const Case cases[] = {
      {{true, 1}, given, true},
      {{true, 1}, {1234567891, 412345679}, false},
      {{true, 100}, {1234567891, 412345600}, true},
      {{true, 100}, {1234567891, 412345700}, true},
      {{true, 100}, {1234567891, 412345500}, false},
      {{true, kSecond / 100}, {1234567891, 410000000}, true},   // exFAT, truncated
      {{true, kSecond / 100}, {1234567891, 420000000}, true},   // or rounded
      {{true, kSecond / 100}, {1234567891, 400000000}, false},  // a hundredth too far
      {{true, kSecond / 100}, {1234567891, 412000000}, false},  // no hundredth
      {{true, kSecond}, {1234567891, 0}, true},                 // ext4 with small inodes
      {{true, kSecond}, {1234567892, 0}, true},
      {{true, kSecond}, {1234567890, 0}, false},
      {{true, kSecond}, {1234567891, 500000000}, false},
      {{true, 2 * kSecond}, {1234567890, 0}, true},  // FAT
      {{true, 2 * kSecond}, {1234567892, 0}, true},
      {{true, 2 * kSecond}, {1234567891, 0}, false},  // FAT keeps no odd second
      {{true, 2 * kSecond}, {1234567888, 0}, false},
      {{true, 2 * kSecond}, {1234567894, 0}, false},
      {{true, 2 * kSecond}, {LLONG_MIN, 0}, false},
      {{false, 1}, {0, 0}, true},  // no times kept: the size alone tells
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.resolution.nanoseconds) + " ns: " +
                 std::to_string(c.kept.seconds) + "." + std::to_string(c.kept.nanoseconds));
    EXPECT_EQ(platform::SameTimeAt(c.resolution, given, c.kept), c.same);
  }
  EXPECT_FALSE(platform::SameTimeAt({true, 2 * kSecond}, {LLONG_MAX, 0}, {LLONG_MIN, 0}));
  EXPECT_FALSE(platform::SameTimeAt({true, 2 * kSecond}, {LLONG_MIN, 0}, {LLONG_MAX, 0}));
}

class OnMediumTest : public testing::TestWithParam<e2e::Medium> {};

// The step the medium keeps times to, as its drivers here do: fusefat keeps FAT's two seconds,
// exfat-fuse the whole second (exFAT itself holds hundredths, and the kernel's driver keeps
// them), ext4 with 128-byte inodes the second, tmpfs the nanosecond.
std::vector<std::int64_t> ExpectedSteps(e2e::Medium medium) {
  switch (medium) {
    case e2e::Medium::kFat32:
      return {2 * kSecond};
    case e2e::Medium::kExfat:
      return {kSecond / 100, kSecond};
    case e2e::Medium::kExt4SmallInodes:
      return {kSecond};
    case e2e::Medium::kTmpfs:
      return {1};
  }
  return {};
}

TEST_P(OnMediumTest, LearnsHowFinelyTimesAreKept) {
  e2e::MountedMedium medium(GetParam(), 64 << 20);
  REQUIRE_MOUNTED(medium);
  platform::Folder folder;
  std::string failed;
  platform::SystemError error = 0;
  ASSERT_TRUE(platform::OpenDestination(medium.str(), &folder, &failed, &error))
      << platform::ErrorText(error);
  TimeResolution resolution;
  ASSERT_TRUE(platform::LearnTimeResolution(folder, &resolution, &error))
      << platform::ErrorText(error);
  EXPECT_TRUE(resolution.kept);
  const std::vector<std::int64_t> expected = ExpectedSteps(GetParam());
  EXPECT_NE(std::find(expected.begin(), expected.end(), resolution.nanoseconds), expected.end())
      << resolution.nanoseconds << " ns";
  // The probe is gone.
  std::vector<platform::FolderEntryState> entries;
  ASSERT_TRUE(platform::ReadFolder(folder, &entries, &error));
  for (const platform::FolderEntryState& entry : entries) {
    EXPECT_FALSE(platform::IsTemporaryName(entry.name)) << entry.name;
  }
  platform::CloseFolder(&folder);

  // Whatever the medium makes of a time is that time at its resolution; a time two steps off
  // is another.
  const std::string file = medium.str() + "/file";
  std::ofstream(file) << "data";
  for (const FileTime given : {FileTime{1234567891, 412345678}, FileTime{1600000000, 999999999},
                               FileTime{1600000001, 5000000}, FileTime{946684800, 0}}) {
    SCOPED_TRACE(std::to_string(given.seconds) + "." + std::to_string(given.nanoseconds));
    const struct timespec times[2] = {{given.seconds, static_cast<long>(given.nanoseconds)},
                                      {given.seconds, static_cast<long>(given.nanoseconds)}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    const FileTime kept = {st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
    EXPECT_TRUE(platform::SameTimeAt(resolution, given, kept))
        << "kept as " << kept.seconds << "." << kept.nanoseconds;
    const std::int64_t later = given.nanoseconds + 2 * resolution.nanoseconds;
    const FileTime changed = {given.seconds + later / kSecond,
                              static_cast<std::uint32_t>(later % kSecond)};
    EXPECT_FALSE(platform::SameTimeAt(resolution, changed, kept));
  }
}

// A file deleted while it is open is gone for whoever lists its folder, also where the FUSE
// library keeps it under a hidden name of its own until it is closed (fusefat): the probe above
// is such a file for a moment, and -r lists the unit right after it.
TEST_P(OnMediumTest, AFileDeletedWhileOpenIsNotListed) {
  e2e::MountedMedium medium(GetParam(), 64 << 20);
  REQUIRE_MOUNTED(medium);
  const std::string unit = medium.str() + "/unit";
  ASSERT_EQ(mkdir(unit.c_str(), 0755), 0);
  const std::string file = unit + "/deleted";
  std::ofstream(file) << "data";
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(unlink(file.c_str()), 0);
  platform::Folder folder;
  std::string failed;
  platform::SystemError error = 0;
  ASSERT_TRUE(platform::OpenDestination(unit, &folder, &failed, &error))
      << platform::ErrorText(error);
  std::vector<platform::FolderEntryState> entries;
  EXPECT_TRUE(platform::ReadFolder(folder, &entries, &error)) << platform::ErrorText(error);
  for (const platform::FolderEntryState& entry : entries) ADD_FAILURE() << entry.name;
  platform::CloseFolder(&folder);
  close(fd);
}

INSTANTIATE_TEST_SUITE_P(Media, OnMediumTest,
                         testing::Values(e2e::Medium::kFat32, e2e::Medium::kExfat,
                                         e2e::Medium::kExt4SmallInodes, e2e::Medium::kTmpfs),
                         e2e::MediumTestName);

}  // namespace
