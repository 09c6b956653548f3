// Runs onto the file systems units are written to: FAT32 and exFAT sticks (through FUSE), ext4
// that keeps times to the second, and a small tmpfs that fills up. Each is mounted for the test
// and skipped, with the reason, where it can't be.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <regex>

#include "fixtures.h"
#include "mounts.h"

namespace e2e {
namespace {

// Every file below `dest` is a copy in a unit ("Unit NN" and then its source's whole path)
// with its source's bytes. Returns the copies, relative to `dest`.
Files CheckCopies(const std::string& dest) {
  const Files copies = ListFiles(dest);
  for (const std::string& copy : copies) {
    const std::string source = copy.substr(copy.find('/'));
    EXPECT_EQ(copy.rfind("Unit ", 0), 0u) << copy;
    EXPECT_TRUE(ReadFile(fs::path(dest) / copy) == ReadFile(source))
        << "\"" << copy << "\" does not hold the bytes of \"" << source << "\"";
  }
  return copies;
}

// The output's lines from the first that says a unit differs, conflicts or failed.
std::string Complaints(const std::string& output) {
  std::string complaints;
  std::size_t at = 0;
  for (std::size_t end; (end = output.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = output.substr(at, end - at);
    if (line.find("differs") != std::string::npos || line.find("not part") != std::string::npos ||
        line.find("failed") != std::string::npos || line.find("Failed") != std::string::npos) {
      complaints += line + "\n";
    }
  }
  return complaints;
}

class OnMediumTest : public testing::TestWithParam<Medium> {
 protected:
  fs::path Src(const std::string& relative = "") const { return temp_.path() / "src" / relative; }
  std::string src() const { return temp_.str() + "/src"; }

  TempDir temp_;
};

// A run, a kill, a unit and a file deleted, each finished with -r, then -v over the whole set:
// the medium keeps times more coarsely than the source, which must not make a whole copy look
// like another file.
TEST_P(OnMediumTest, ResumesAndVerifiesWhereTimesAreCoarse) {
  MountedMedium medium(GetParam(), 64 << 20);
  REQUIRE_MOUNTED(medium);
  // Nine files in four units of 20,000 bytes, each with a time between two seconds and between
  // two hundredths, as files written by programs have.
  for (int i = 1; i <= 3; ++i) {
    WriteFile(Src("a/f" + std::to_string(i)), 5000);
    WriteFile(Src("b/g" + std::to_string(i)), 7000);
    WriteFile(Src("b/h" + std::to_string(i)), 7000);
  }
  int n = 0;
  for (const std::string& file : ListFiles(src())) {
    const struct timespec times[2] = {{1234567891 + 2 * n, 412345678},
                                      {1234567891 + 2 * n, 412345678 + 10000000 * n}};
    ++n;
    ASSERT_EQ(utimensat(AT_FDCWD, Src(file).c_str(), times, 0), 0);
  }
  const std::string dest = medium.str() + "/units";
  const std::vector<std::string> args = {"-u=20000", src(), dest};
  std::vector<std::string> resume = args;
  resume.push_back("-r");

  const ToolRun first = RunQuorvel(args);
  ASSERT_EQ(first.status, 0) << first.output;
  const Files whole = CheckCopies(dest);
  ASSERT_EQ(whole.size(), 9u);

  if (HaveTool("strace")) {
    SCOPED_TRACE("killed in the copy of the fifth file, then -r");
    fs::remove_all(dest);
    const ToolRun killed = RunQuorvel(
        args, {.strace = {"-e", "trace=utimensat", "-e", "inject=utimensat:signal=SIGSTOP:when=5"},
               .onStop = [](int pid) {
                 kill(pid, SIGKILL);
                 kill(pid, SIGCONT);
               }});
    ASSERT_EQ(killed.signal, SIGKILL) << killed.output;
    const ToolRun resumed = RunQuorvel(resume);
    EXPECT_EQ(resumed.status, 0) << Complaints(resumed.output);
    EXPECT_EQ(CheckCopies(dest), whole);
  } else {
    SkipPart("a run killed on " + std::string(MediumName(GetParam())), "strace is not installed");
  }

  {
    SCOPED_TRACE("a unit and a file deleted, then -r");
    fs::remove_all(fs::path(dest) / "Unit 02");
    fs::remove(fs::path(dest) / ("Unit 01" + Src("a/f2").string()));
    const ToolRun resumed = RunQuorvel(resume);
    EXPECT_EQ(resumed.status, 0) << Complaints(resumed.output);
    EXPECT_EQ(CheckCopies(dest), whole);
  }
  {
    SCOPED_TRACE("-r -v over the whole set");
    std::vector<std::string> verify = resume;
    verify.push_back("-v");
    const ToolRun verified = RunQuorvel(verify);
    EXPECT_EQ(verified.status, 0) << Complaints(verified.output);
    EXPECT_EQ(CheckCopies(dest), whole);
  }
}

// A file of two names is written as a link where the file system holds links (ext4, tmpfs); on
// FAT32 and exFAT, which hold none, the run fails there and says so, rather than write the data
// twice into a unit planned to hold them once (-f=fat32 plans every name as a file).
TEST_P(OnMediumTest, WritesLinksWhereTheFileSystemHoldsThem) {
  MountedMedium medium(GetParam(), 64 << 20);
  REQUIRE_MOUNTED(medium);
  WriteFile(Src("a/f"), 5000);
  fs::create_directories(Src("b"));
  fs::create_hard_link(Src("a/f"), Src("b/f"));
  const std::string dest = medium.str() + "/units";
  const ToolRun run = RunQuorvel({"-u=20000", src(), dest});
  const fs::path first = dest + "/Unit 01" + Src("a/f").string();
  const fs::path later = dest + "/Unit 01" + Src("b/f").string();
  if (GetParam() == Medium::kFat32 || GetParam() == Medium::kExfat) {
    EXPECT_EQ(run.status, 9) << run.output;
    EXPECT_NE(run.output.find("\nFailed to link \"" + later.string() + "\"\n            to \"" +
                              first.string() + "\"\n            ("),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(later));
    return;
  }
  ASSERT_EQ(run.status, 0) << run.output;
  struct stat a {};
  struct stat b {};
  ASSERT_EQ(stat(first.c_str(), &a), 0);
  ASSERT_EQ(stat(later.c_str(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
  EXPECT_EQ(b.st_nlink, 2u);
}

INSTANTIATE_TEST_SUITE_P(Media, OnMediumTest,
                         testing::Values(Medium::kFat32, Medium::kExfat, Medium::kExt4SmallInodes,
                                         Medium::kTmpfs),
                         MediumTestName);

// A run that fills its medium names the first file in copy order that could not be written,
// and leaves exactly the files before it, however its workers happened to go: five runs onto
// the same 3 MiB give one answer.
TEST_F(RunTest, AFullDiskGivesTheSameAnswerEveryTime) {
  MountedMedium medium(Medium::kTmpfs, 3 << 20);
  REQUIRE_MOUNTED(medium);
  // About 6 MiB in files of 96 to 480 KiB, so that several are being written as the disk fills.
  for (int i = 0; i < 24; ++i) {
    WriteFile(Src("d" + std::to_string(i % 3) + "/file" + std::to_string(10 + i)),
              (96 + 128 * static_cast<std::uint64_t>(i % 4)) << 10);
  }
  const std::string dest = medium.str() + "/units";
  // Eight workers, whatever the machine has.
  const std::vector<std::string> more = Preloading(QUORVEL_MACHINE_SHIM, {"QUORVEL_PROCESSORS=8"});
  const std::regex failed("\nFailed to copy \"([^\"]*)\"");
  std::string first;
  for (int run = 1; run <= 5; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    fs::remove_all(dest);
    const ToolRun full = RunQuorvel({"-u=100mb", src(), dest}, {.environment = more});
    ASSERT_EQ(full.status, 9) << full.output;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(full.output, match, failed)) << full.output;
    std::string answer = "failed at " + match[1].str() + "; left:\n";
    for (const std::string& file : CheckCopies(dest)) answer += "  " + file + "\n";
    if (run == 1) first = answer;
    EXPECT_EQ(answer, first) << "runs onto the same full disk gave different answers";
  }
}

}  // namespace
}  // namespace e2e
