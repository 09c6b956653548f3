// Faults and interruptions during a copy, each one real: injected by strace, a resource limit,
// a full file system, a signal, or a change made to the source while the program is stopped.
// Whatever happens, no truncated or wrong file may appear under a final name.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>

#include "fixtures.h"

namespace e2e {
namespace {

#define REQUIRE_STRACE() \
  if (!HaveTool("strace")) GTEST_SKIP() << "strace is not installed"

// Stops the program at its first mkdir: the scan and the plan are done, no copy has begun.
const std::vector<std::string> kStopBeforeCopying = {"-e", "trace=mkdir", "-e",
                                                     "inject=mkdir:signal=SIGSTOP:when=1"};

// The end of a run that failed to copy a file, for the system's reason (none where the source
// changed).
std::string FailedToCopy(const std::string& from, const std::string& to,
                         const std::string& reason = "") {
  return "\nFailed to copy \"" + from + "\"\n            to \"" + to + "\"\n" +
         (reason.empty() ? "" : "            (" + reason + ")\n") +
         "Quorvel failed: Couldn't copy file\n";
}

std::string Tail(const std::string& output, std::size_t length) {
  return output.substr(output.size() - std::min(length, output.size()));
}

TEST_F(RunTest, RefusesAFileThatChangedSinceTheScan) {
  REQUIRE_STRACE();
  struct Case {
    const char* what;
    bool changed;
    std::function<void(const fs::path& file, const fs::path& other)> apply;
    bool whileCopying = false;  // changed half-way through the copy, not before it
  };
  // Copies by reading and writing, and stops after the first of its writes.
  const std::vector<std::string> stopMidFile = {"-e", "trace=copy_file_range,pwrite64",
                                                "-e", "inject=copy_file_range:error=EXDEV",
                                                "-e", "inject=pwrite64:signal=SIGSTOP:when=2"};
  const Case cases[] = {
      {"nothing", false, [](const fs::path&, const fs::path&) {}},
      {"rewritten in place while it is copied, same size and file", true,
       [](const fs::path& file, const fs::path&) {
         std::fstream(file, std::ios::in | std::ios::out | std::ios::binary) << "rewritten";
       },
       true},
      {"rewritten with the same size before its copy", true,
       [](const fs::path& file, const fs::path&) {
         const auto scanned = fs::last_write_time(file);
         std::fstream(file, std::ios::in | std::ios::out | std::ios::binary) << "rewritten";
         // However coarse the clock, the rewrite shows in the file's time.
         fs::last_write_time(file, scanned + std::chrono::seconds(1));
       }},
      {"grew", true, [](const fs::path& file, const fs::path&) { WriteFile(file, 5001); }},
      {"shrank", true, [](const fs::path& file, const fs::path&) { WriteFile(file, 10); }},
      {"replaced by a file of the same size", true,
       [](const fs::path& file, const fs::path& other) {
         fs::copy_file(other, file.string() + "~");
         fs::rename(file.string() + "~", file);
       }},
      {"replaced by a link to a file of the same size", true,
       [](const fs::path& file, const fs::path& other) {
         fs::remove(file);
         fs::create_symlink(other, file);
       }},
      {"replaced by a FIFO", true,
       [](const fs::path& file, const fs::path&) {
         fs::remove(file);
         ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir temp;
    const fs::path file = temp.path() / "src/data.bin";
    const fs::path other = temp.path() / "other.bin";
    const std::uint64_t size = c.whileCopying ? std::uint64_t{1} << 20 : 5000;
    WriteFile(file, size);
    WriteFile(other, size);
    const std::string dest = temp.str() + "/dest";
    const std::string target = dest + "/Unit 01" + file.string();
    const ToolRun run = RunQuorvel(
        {temp.str() + "/src", dest},
        {.strace = c.whileCopying ? stopMidFile : kStopBeforeCopying, .onStop = [&](int pid) {
           c.apply(file, other);
           kill(pid, SIGCONT);
         }});
    if (!c.changed) {
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_EQ(ReadFile(target), ReadFile(file));
      continue;
    }
    const std::string expected = "1\r\"" + file.string() + "\" changed since the scan\n" +
                                 FailedToCopy(file.string(), target);
    EXPECT_EQ(Tail(run.output, expected.size()), expected);
    EXPECT_EQ(run.status, 9);
    EXPECT_EQ(ListFiles(dest), Files{});
  }
}

TEST_F(RunTest, AnInterruptedCopyLeavesNothingUnderAFinalName) {
  REQUIRE_STRACE();
  WriteFile(Src("big.bin"), 1 << 20);
  const std::string target = "Unit 01" + src() + "/big.bin";
  // Copies by reading and writing, and stops after two of its four writes.
  const std::vector<std::string> stopMidFile = {"-e", "trace=copy_file_range,pwrite64",
                                                "-e", "inject=copy_file_range:error=EXDEV",
                                                "-e", "inject=pwrite64:signal=SIGSTOP:when=3"};
  struct Case {
    int signal;
    bool named;  // without /proc, a copy is written under a hidden temporary name
  };
  const Case cases[] = {{SIGKILL, false}, {SIGINT, false}, {SIGTERM, false},
                        {SIGKILL, true},  {SIGINT, true},  {SIGTERM, true},
                        {SIGQUIT, true},  {SIGPIPE, true}, {SIGHUP, true}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.named ? ", named temporary" : ""));
    if (c.named && !WithoutProcUnavailable().empty()) {
      SkipPart("a named temporary", WithoutProcUnavailable());
      continue;
    }
    const std::string dest = temp_.str() + "/dest" + std::to_string(++round);
    Files whileStopped;
    const ToolRun run = RunQuorvel(
        {src(), dest}, {.withoutProc = c.named, .strace = stopMidFile, .onStop = [&](int pid) {
                          whileStopped = ListFiles(dest);
                          kill(pid, c.signal);
                          kill(pid, SIGCONT);
                        }});
    EXPECT_EQ(run.status, -1) << run.output;
    // A nameless file is invisible; the named one is hidden beside its target.
    ASSERT_EQ(whileStopped.size(), c.named ? 1u : 0u);
    if (c.named) {
      EXPECT_EQ(fs::path(whileStopped[0]).filename().string().rfind(".big.bin.quorvel-", 0), 0u)
          << whileStopped[0];
    }
    // Only a kill that can't be caught may leave the hidden temporary behind.
    EXPECT_EQ(ListFiles(dest), c.named && c.signal == SIGKILL ? whileStopped : Files{});
    const std::string fresh = dest + "-again";
    EXPECT_EQ(RunQuorvel({src(), fresh}).status, 0);
    EXPECT_EQ(ReadFile(fresh + "/" + target), ReadFile(Src("big.bin")));
  }
}

TEST_F(RunTest, AFailedCopyLeavesNothingBehind) {
  WriteFile(Src("big.bin"), 1 << 20);
  const std::string file = Src("big.bin").string();
  const std::string target = dest() + "/Unit 01" + file;
  struct Case {
    const char* what;
    RunOptions options;
    int status;
    std::string reason;
  };
  const Case cases[] = {
      {"a file size limit that kills",
       {.fileSizeLimit = 300000, .fileSizeLimitKills = true},
       -1,
       ""},
      {"a file size limit", {.fileSizeLimit = 300000}, 9, "File too large"},
  };
  // Read errors and failed calls of the copy are made through the platform layer's call table:
  // tests/platform/posix_faults_test.cc.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun run = RunQuorvel({src(), dest()}, c.options);
    EXPECT_EQ(run.status, c.status) << run.output;
    if (c.status == 9) {
      const std::string failed = FailedToCopy(file, target, c.reason);
      EXPECT_EQ(Tail(run.output, failed.size()), failed);
    }
    EXPECT_EQ(ListFiles(dest()), Files{});
    fs::remove_all(dest());
  }
}

TEST_F(RunTest, AFullDiskLeavesNothingBehind) {
  WriteFile(Src("a.bin"), 1 << 20);
  WriteFile(Src("b.bin"), 1000);
  fs::create_directories(dest());
  if (mount("tmpfs", dest().c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "can't mount a small tmpfs here: " << strerror(errno);
  }
  const ToolRun run = RunQuorvel({src(), dest()});
  const std::string file = Src("a.bin").string();
  const std::string failed =
      FailedToCopy(file, dest() + "/Unit 01" + file, "No space left on device");
  EXPECT_EQ(Tail(run.output, failed.size()), failed);
  EXPECT_EQ(run.status, 9);
  EXPECT_EQ(ListFiles(dest()), Files{});
  umount(dest().c_str());
}

TEST_F(RunTest, RootHeldToPermissionsCannotReadALockedSource) {
  WriteFile(Src("open/file"), 10);
  WriteFile(Src("shut/file"), 10);
  struct Case {
    const char* locked;
    std::string tail;
    int status;
  };
  const std::string shutFile = Src("shut/file").string();
  const Case cases[] = {
      {"shut/file", FailedToCopy(shutFile, dest() + "/Unit 01" + shutFile, "Permission denied"), 9},
      {"shut",
       "Couldn't list folder \"" + Src("shut").string() +
           "\"\n            (Permission denied)\nQuorvel failed: Error scanning source folder "
           "tree\n",
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locked);
    fs::permissions(Src(c.locked), fs::perms::none);
    const ToolRun run = RunQuorvel({src(), dest()}, {.withoutDacCapabilities = true});
    EXPECT_EQ(Tail(run.output, c.tail.size()), c.tail);
    EXPECT_EQ(run.status, c.status);
    fs::permissions(Src(c.locked), fs::perms::owner_all);
    fs::remove_all(dest());
  }
}

TEST_F(RunTest, CopiesANameOfTheLongestLength) {
  const std::string name(255, 'n');
  WriteFile(Src(name), 3000);
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary" : "nameless file");
    if (named && !WithoutProcUnavailable().empty()) {
      SkipPart("a named temporary", WithoutProcUnavailable());
      continue;
    }
    const std::string dest = temp_.str() + (named ? "/named" : "/nameless");
    const ToolRun run = RunQuorvel({src(), dest}, {.withoutProc = named});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ListFiles(dest), Files{InUnit("Unit 01", name)});
    EXPECT_EQ(ReadFile(dest + "/" + InUnit("Unit 01", name)), ReadFile(Src(name)));
  }
}

TEST_F(RunTest, FailsCleanlyOnAPathLongerThanTheSystemAllows) {
  // Built and removed relative to open folders, since no full path reaches the bottom.
  const std::string part(200, 'd');
  fs::create_directories(Src());
  std::vector<int> folders = {open(Src().c_str(), O_DIRECTORY)};
  std::string deep = src();
  std::string tooLong;  // the first folder whose full path the system refuses
  while (tooLong.empty() || deep.size() < tooLong.size() + 2 * part.size()) {
    ASSERT_EQ(mkdirat(folders.back(), part.c_str(), 0755), 0);
    folders.push_back(openat(folders.back(), part.c_str(), O_DIRECTORY));
    deep += "/" + part;
    if (tooLong.empty() && deep.size() >= PATH_MAX) tooLong = deep;
  }
  close(openat(folders.back(), "file", O_CREAT | O_WRONLY, 0644));

  const ToolRun run = RunQuorvel({src(), dest()});
  const std::string tail = "Couldn't list folder \"" + tooLong +
                           "\"\n            (File name too long)\n"
                           "Quorvel failed: Error scanning source folder tree\n";
  EXPECT_EQ(Tail(run.output, tail.size()), tail);
  EXPECT_EQ(run.status, 4);
  EXPECT_FALSE(fs::exists(dest()));

  unlinkat(folders.back(), "file", 0);
  for (std::size_t i = folders.size() - 1; i > 0; --i) {
    close(folders[i]);
    unlinkat(folders[i - 1], part.c_str(), AT_REMOVEDIR);
  }
  close(folders[0]);
}

TEST_F(SmallTreeTest, PublishesThePlanFileOnlyWhenWhole) {
  REQUIRE_STRACE();
  const std::string plan = temp_.str() + "/plan.tsv";
  // Stopped while it lists the source: the plan has been started, not written.
  const std::vector<std::string> stopInScan = {"-e", "trace=getdents64", "-e",
                                               "inject=getdents64:signal=SIGSTOP:when=1"};
  struct Case {
    int signal;
    bool named;
  };
  const Case cases[] = {{SIGINT, false}, {SIGKILL, false}, {SIGINT, true}, {SIGKILL, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.named ? ", named temporary" : ""));
    if (c.named && !WithoutProcUnavailable().empty()) {
      SkipPart("a named temporary", WithoutProcUnavailable());
      continue;
    }
    Files whileStopped;
    const ToolRun run =
        RunQuorvel({"-l=" + plan, src()},
                   {.withoutProc = c.named, .strace = stopInScan, .onStop = [&](int pid) {
                      whileStopped = ListFiles(temp_.path());
                      kill(pid, c.signal);
                      kill(pid, SIGCONT);
                    }});
    EXPECT_EQ(run.status, -1) << run.output;
    EXPECT_FALSE(fs::exists(plan));
    // Nameless while it is written, or hidden; a caught signal removes the hidden one.
    std::size_t hidden = 0;
    for (const std::string& file : whileStopped) hidden += file.find(".plan.tsv.quorvel-") == 0;
    EXPECT_EQ(hidden, c.named ? 1u : 0u);
    for (const std::string& file : ListFiles(temp_.path())) {
      if (file.find(".plan.tsv.quorvel-") == 0 && !(c.named && c.signal == SIGKILL)) {
        ADD_FAILURE() << "left behind: " << file;
      }
      if (file.find(".plan.tsv.quorvel-") == 0) fs::remove(temp_.path() / file);
    }
    const ToolRun again = RunQuorvel({"-l=" + plan, src()});
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_NE(ReadFile(plan), "");
    fs::remove(plan);
  }
}

TEST_F(SmallTreeTest, OutputThatIsLostFailsTheRun) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  // A run that would succeed fails; one that fails keeps its own status.
  EXPECT_EQ(RunQuorvel({src(), dest()}, {.stdoutFile = "/dev/full"}).status, 9);
  EXPECT_EQ(ListFiles(dest()).size(), 3u);
  EXPECT_EQ(RunQuorvel({temp_.str() + "/missing"}, {.stdoutFile = "/dev/full"}).status, 2);
  EXPECT_EQ(RunQuorvel({"-?"}, {.stdoutFile = "/dev/full"}).status, 9);
  EXPECT_EQ(RunQuorvel({"-?"}, {.stdoutFile = "/dev/null"}).status, 0);
}

TEST_F(RunTest, KeepsTheHolesOfASparseFile) {
  // 10 GiB that hold 4 KiB of data in the middle.
  const fs::path file = Src("disk.img");
  WriteSparseFile(file, 10ull << 30);
  {
    std::fstream data(file, std::ios::in | std::ios::out | std::ios::binary);
    data.seekp(5ll << 30);
    data << std::string(4096, 'd');
  }
  struct stat source {};
  ASSERT_EQ(stat(file.c_str(), &source), 0);
  if (source.st_blocks * 512 > (1 << 20)) GTEST_SKIP() << "this file system keeps no holes";
  const ToolRun run = RunQuorvel({"-u=11gb", src(), dest()});
  ASSERT_EQ(run.status, 0) << run.output;
  const fs::path copy = fs::path(dest()) / InUnit("Unit 01", "disk.img");
  struct stat st {};
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 10ll << 30);
  EXPECT_LE(st.st_blocks * 512, 1 << 20);
  std::ifstream in(copy, std::ios::binary);
  std::string middle(8192, '\0');
  in.seekg((5ll << 30) - 4096);
  in.read(middle.data(), 8192);
  EXPECT_EQ(middle, std::string(4096, '\0') + std::string(4096, 'd'));
}

TEST_F(RunTest, SucceedsWhereTheFileSystemKeepsNoPermissions) {
  WriteFile(Src("a.txt"), 100);
  WriteFile(Src("b.txt"), 100);
  // Writable by all, which the umask keeps from a new file: its mode is set afterwards.
  fs::permissions(Src("a.txt"), fs::perms(0666));
  fs::permissions(Src("b.txt"), fs::perms(0666));
  // A refused chmod or utimensat alone is made through the platform layer's call table:
  // tests/platform/posix_faults_test.cc. Here, a FAT image through FUSE, where it can be mounted.
  const fs::path image = temp_.path() / "fat.img";
  const fs::path mount = temp_.path() / "fat";
  fs::create_directories(mount);
  const std::string mountFat = "truncate -s 16M '" + image.string() + "' && mkfs.vfat '" +
                               image.string() + "' > /dev/null 2>&1 && fusefat -o rw+ '" +
                               image.string() + "' '" + mount.string() +
                               "' > /dev/null 2>&1 && mountpoint -q '" + mount.string() + "'";
  if (!HaveTool("fusefat") || !HaveTool("mkfs.vfat") || std::system(mountFat.c_str()) != 0) {
    GTEST_SKIP() << "no FAT file system through FUSE here";
  }
  const ToolRun run = RunQuorvel({src(), mount.string() + "/units"});
  EXPECT_EQ(run.status, 0) << run.output;
  // Said once, for the first copy, though no copy keeps its permissions.
  EXPECT_NE(run.output.find("Permissions or times were not kept on \"" + mount.string() +
                            "/units/" + InUnit("Unit 01", "a.txt") + "\"\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("not kept", run.output.find("not kept") + 1), std::string::npos);
  EXPECT_EQ(ReadFile(mount.string() + "/units/" + InUnit("Unit 01", "b.txt")),
            ReadFile(Src("b.txt")));
  EXPECT_EQ(std::system(("fusermount -u '" + mount.string() + "' 2>/dev/null || umount '" +
                         mount.string() + "'")
                            .c_str()),
            0);
}

TEST_F(SmallTreeTest, RunningOutOfMemoryAnywhereEndsTheRunWithItsResult) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers bring their own allocator";
  // A file of two names too, so that grouping names and linking them run out as well.
  fs::create_hard_link(Src("sub/b.txt"), Src("sub/d.txt"));
  const std::string plan = temp_.str() + "/plan.tsv";
  const std::string counted = temp_.str() + "/allocations";
  const std::vector<std::string> args = {"-b", "-l=" + plan, "-u=10000", src(), dest()};
  const std::string preload = "LD_PRELOAD=" QUORVEL_FAILING_ALLOCATION;
  const ToolRun whole =
      RunQuorvel(args, {.environment = {preload, "QUORVEL_COUNT_ALLOCATIONS=" + counted}});
  ASSERT_EQ(whole.status, 0) << whole.output;
  const std::string wholePlan = ReadFile(plan);
  const long allocations = std::stol(ReadFile(counted));
  ASSERT_GT(allocations, 10);
  const std::string failed = "Quorvel failed: Out of memory\n";
  for (long n = 1; n <= allocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations));
    fs::remove_all(dest());
    fs::remove(plan);
    const ToolRun run = RunQuorvel(
        args, {.environment = {preload, "QUORVEL_FAIL_ALLOCATION=" + std::to_string(n)}});
    ASSERT_NE(run.status, -1) << run.output;
    if (run.status == 0) {
      EXPECT_EQ(run.output, whole.output);
    } else {
      ASSERT_EQ(run.status, 5) << run.output;
      ASSERT_GE(run.output.size(), failed.size());
      EXPECT_EQ(Tail(run.output, failed.size()), failed);
      // Whatever the stage printed before stands as a whole run would have printed it.
      const std::string before = run.output.substr(0, run.output.size() - failed.size());
      EXPECT_EQ(whole.output.substr(0, before.size()), before);
    }
    // A plan file is whole or not there.
    if (fs::exists(plan)) {
      EXPECT_EQ(ReadFile(plan), wholePlan);
    }
  }
}

// The same with -m and -v, where a unit's manifest is whole or not there, and of a check of a
// unit written so: every run ends with its own result.
TEST_F(SmallTreeTest, RunningOutOfMemoryWithAManifestOrInACheckEndsTheRunWithItsResult) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers bring their own allocator";
  const std::string whole = temp_.str() + "/whole";
  const std::string counted = temp_.str() + "/allocations";
  const std::string preload = "LD_PRELOAD=" QUORVEL_FAILING_ALLOCATION;
  ASSERT_EQ(RunQuorvel({"-m", "-u=10000", src(), whole}).status, 0);
  const std::string unit = whole + "/Unit 01";
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool writes;
  } runs[] = {
      {"-m -v", {"-m", "-v", "-u=10000", src(), dest()}, true},
      {"-c", {"-c", unit}, false},
  };
  const std::string failed = "Quorvel failed: Out of memory\n";
  for (const auto& each : runs) {
    SCOPED_TRACE(each.what);
    fs::remove_all(dest());
    const ToolRun all =
        RunQuorvel(each.args, {.environment = {preload, "QUORVEL_COUNT_ALLOCATIONS=" + counted}});
    ASSERT_EQ(all.status, 0) << all.output;
    const long allocations = std::stol(ReadFile(counted));
    for (long n = 1; n <= allocations; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations));
      fs::remove_all(dest());
      const ToolRun run = RunQuorvel(
          each.args, {.environment = {preload, "QUORVEL_FAIL_ALLOCATION=" + std::to_string(n)}});
      ASSERT_NE(run.status, -1) << run.output;
      if (run.status == 0) {
        EXPECT_EQ(run.output, all.output);
      } else {
        ASSERT_EQ(run.status, 5) << run.output;
        EXPECT_EQ(Tail(run.output, failed.size()), failed);
      }
      if (!each.writes || !fs::exists(dest())) continue;
      // Every name is whole: a copy as its source, a SHA256SUMS as a whole run writes it.
      for (const std::string& file : ListFiles(dest())) {
        const std::string name = fs::path(file).filename().string();
        ASSERT_EQ(name.find(".quorvel-"), std::string::npos) << file;
        if (name == "SHA256SUMS") {
          EXPECT_EQ(ReadFile(fs::path(dest()) / file), ReadFile(fs::path(whole) / file));
        } else if (name != "CATALOGUE.tsv") {
          EXPECT_EQ(ReadFile(fs::path(dest()) / file), ReadFile("/" + file.substr(8))) << file;
        }
      }
    }
  }
}

}  // namespace
}  // namespace e2e
