// Runs ended by a signal, or stopped between two steps and finished with -r, where the file
// system has no nameless files and every copy is written under a hidden temporary name first
// (vfat, exFAT, most network file systems; here any, through a preloaded library).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "fixtures.h"

namespace e2e {
namespace {

#define REQUIRE_STRACE() \
  if (!HaveTool("strace")) GTEST_SKIP() << "strace is not installed"

// Copies go through hidden temporaries, with eight workers whatever the machine has.
const std::vector<std::string> kWithoutNamelessFiles =
    Preloading(QUORVEL_MACHINE_SHIM, {"QUORVEL_REFUSE_TMPFILE=1", "QUORVEL_PROCESSORS=8"});

bool IsTemporary(const std::string& path) {
  return fs::path(path).filename().string().find(".quorvel-") != std::string::npos;
}

// Waits until `path` exists; false after ten seconds without.
bool AwaitPath(const fs::path& path) {
  for (int attempt = 0; attempt < 10000 && !fs::exists(path); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return fs::exists(path);
}

// Every file under a final name in `dest` holds its source's bytes; none is a temporary.
void CheckNothingHalfDone(const std::string& dest) {
  for (const std::string& copy : ListFiles(dest)) {
    if (IsTemporary(copy)) {
      ADD_FAILURE() << "a temporary was left behind: " << copy;
      continue;
    }
    const std::string source = copy.substr(copy.find('/'));
    EXPECT_TRUE(ReadFile(fs::path(dest) / copy) == ReadFile(source)) << copy;
  }
}

TEST_F(RunTest, NoTemporaryOutlivesATermination) {
  // 240 files of 8 to 64 KiB in four folders: a copy of a few tenths of a second, in which
  // eight workers make and name temporaries all the time.
  for (int i = 0; i < 240; ++i) {
    WriteFile(Src("d" + std::to_string(i % 4) + "/f" + std::to_string(i)),
              static_cast<std::uint64_t>(8 + (i * 7) % 57) << 10);
  }
  using Clock = std::chrono::steady_clock;
  Clock::time_point started;
  const ToolRun whole =
      RunQuorvel({src(), dest()}, {.environment = kWithoutNamelessFiles, .whileRunning = [&](int) {
                                     AwaitPath(dest() + "/Unit 01");
                                     started = Clock::now();
                                   }});
  const auto copyTime =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
  ASSERT_EQ(whole.status, 0) << whole.output;
  ASSERT_EQ(ListFiles(dest()).size(), 240u);
  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed) + ", a whole copy in " + std::to_string(copyTime) +
               " us");
  std::mt19937 random(seed);
  // Thirty signals that come while the copy goes on; a run that ends first (the machine may be
  // busier or quieter than when the whole copy was timed) makes the moments earlier.
  long latest = std::max<long>(copyTime, 1);
  int interrupted = 0;
  for (int round = 1; round <= 200 && interrupted < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string dest = temp_.str() + "/dest" + std::to_string(round);
    const long delay = std::uniform_int_distribution<long>(0, latest)(random);
    const ToolRun run = RunQuorvel(
        {src(), dest}, {.environment = kWithoutNamelessFiles, .whileRunning = [&](int pid) {
                          if (!AwaitPath(dest + "/Unit 01")) return;
                          std::this_thread::sleep_for(std::chrono::microseconds(delay));
                          kill(pid, SIGTERM);
                        }});
    if (run.signal == SIGTERM) {
      ++interrupted;
    } else {
      EXPECT_EQ(run.status, 0) << run.output;
      latest = std::max<long>(latest * 3 / 4, 1);
    }
    CheckNothingHalfDone(dest);
    fs::remove_all(dest);
  }
  EXPECT_EQ(interrupted, 30) << "too few signals came while the copy went on";
}

// An ending signal still ends the run with that signal, once the run has said so.
TEST_F(RunTest, SaysThatItWasInterrupted) {
  REQUIRE_STRACE();
  WriteFile(Src("big.bin"), 1 << 20);
  // Copies by reading and writing, and stops after two of its writes.
  const std::vector<std::string> stopMidFile = {"-e", "trace=copy_file_range,pwrite64",
                                                "-e", "inject=copy_file_range:error=EXDEV",
                                                "-e", "inject=pwrite64:signal=SIGSTOP:when=3"};
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    SCOPED_TRACE(strsignal(signal));
    const std::string dest = temp_.str() + "/dest" + std::to_string(signal);
    const ToolRun run = RunQuorvel({src(), dest}, {.strace = stopMidFile, .onStop = [&](int pid) {
                                                     kill(pid, signal);
                                                     kill(pid, SIGCONT);
                                                   }});
    EXPECT_EQ(run.signal, signal) << run.output;
    EXPECT_NE(run.output.find("Interrupted"), std::string::npos)
        << "the run ended without a word:\n"
        << run.output;
    const std::size_t lastLine = run.output.rfind('\n', run.output.size() - 2);
    EXPECT_EQ(run.output.compare(lastLine + 1, 16, "Quorvel failed: "), 0)
        << "the run ended without its closing line:\n"
        << run.output;
    // A copy the signal came too late to stop is whole; nothing else is left.
    CheckNothingHalfDone(dest);
  }
}

// Stopped after a unit's last copy, before its folders were given their sources' modes and
// times: -r finishes them, though it copies nothing into that unit.
TEST_F(RunTest, ResumeFinishesTheFoldersOfAUnitItCopiesNothingInto) {
  REQUIRE_STRACE();
  for (int i = 1; i <= 3; ++i) {
    WriteFile(Src("a/deep/f" + std::to_string(i)), 5000);
    WriteFile(Src("b/g" + std::to_string(i)), 7000);
  }
  const std::vector<std::pair<std::string, fs::perms>> folders = {
      {"a/deep", fs::perms(0751)}, {"a", fs::perms(0705)}, {"b", fs::perms(0750)}, {"", {}}};
  for (const auto& [folder, mode] : folders) {
    if (!folder.empty()) fs::permissions(Src(folder), mode);
    const struct timespec times[2] = {{1200000000, 0}, {1200000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, Src(folder).c_str(), times, 0), 0);
  }
  const std::string unit1 = dest() + "/Unit 01";
  // Unit 1 holds a/deep/f1 to f3; its deepest folder is the first to get its mode. That call
  // is not made, and the program is stopped there.
  const ToolRun stopped =
      RunQuorvel({"-u=20000", src(), dest()},
                 {.strace = {"-P", unit1 + Src("a/deep").string(), "-e", "trace=fchmod", "-e",
                             "inject=fchmod:error=EPERM:signal=SIGSTOP:when=1"},
                  .onStop = [](int pid) {
                    kill(pid, SIGKILL);
                    kill(pid, SIGCONT);
                  }});
  ASSERT_EQ(stopped.signal, SIGKILL) << stopped.output;
  ASSERT_EQ(ListFiles(unit1).size(), 3u);
  ASSERT_EQ(fs::status(unit1 + Src("a/deep").string()).permissions(), fs::perms(0700));

  const ToolRun resumed = RunQuorvel({"-u=20000", "-r", src(), dest()});
  EXPECT_EQ(resumed.status, 0) << resumed.output;
  for (const auto& [folder, mode] : folders) {
    if (folder == "b") continue;  // in unit 2, which -r made
    SCOPED_TRACE("Unit 01" + Src(folder).string());
    struct stat source {};
    struct stat copy {};
    ASSERT_EQ(stat(Src(folder).c_str(), &source), 0);
    ASSERT_EQ(stat((unit1 + Src(folder).string()).c_str(), &copy), 0);
    EXPECT_EQ(copy.st_mode & 07777, source.st_mode & 07777);
    EXPECT_EQ(copy.st_mtim.tv_sec, source.st_mtim.tv_sec);
    EXPECT_EQ(copy.st_mtim.tv_nsec, source.st_mtim.tv_nsec);
  }
}

// Where the plan file is written under a hidden name first, the scan of a source that holds it
// names it as the user did, the same on every run.
TEST_F(SmallTreeTest, SkipsThePlanFileInTheSourceUnderItsOwnName) {
  const std::string plan = Src("plan.tsv").string();
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("run " + std::to_string(round));
    const ToolRun run =
        RunQuorvel({"-l=" + plan, src()},
                   {.environment = Preloading(QUORVEL_MACHINE_SHIM, {"QUORVEL_REFUSE_TMPFILE=1"})});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Skipping \"" + plan + "\" (the plan file)\n"), std::string::npos)
        << run.output;
    fs::remove(plan);
  }
}

}  // namespace
}  // namespace e2e
