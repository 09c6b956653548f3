// Finishing an interrupted run (-r) and proving what was written (-v).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>

#include "fixtures.h"

namespace e2e {
namespace {

#define REQUIRE_STRACE() \
  if (!HaveTool("strace")) GTEST_SKIP() << "strace is not installed"

// What a destination holds, entry by entry: kind, mode, size, modification time and contents,
// so that two destinations (or one before and after) can be compared whole. The "Unit NN"
// folders are made when a run makes them, and the folders above the source change as the
// test works beside it, so their times are left out.
using Snapshot = std::map<std::string, std::string>;

Snapshot Take(const fs::path& root, const std::string& source) {
  Snapshot snapshot;
  if (!fs::exists(root)) return snapshot;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    struct stat st {};
    lstat(it->path().c_str(), &st);
    std::string state = std::to_string(st.st_mode) + " " + std::to_string(st.st_size);
    const std::string relative = fs::relative(it->path(), root).string();
    const std::string inUnit = relative.substr(std::min(relative.size(), std::size_t{8}));
    if (it.depth() > 0 && source.compare(1, inUnit.size() + 1, inUnit + "/") != 0) {
      state += " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    if (S_ISREG(st.st_mode))
      state += " " + std::to_string(std::hash<std::string>()(ReadFile(it->path())));
    snapshot[relative] = state;
  }
  return snapshot;
}

// The entries in which two snapshots differ, one a line.
std::string Differences(const Snapshot& a, const Snapshot& b) {
  std::string differences;
  for (const auto& [path, state] : a) {
    const auto other = b.find(path);
    if (other == b.end()) {
      differences += path + ": only in the first\n";
    } else if (other->second != state) {
      differences += path + ": " + state + " / " + other->second + "\n";
    }
  }
  for (const auto& [path, state] : b) {
    if (a.count(path) == 0) differences += path + ": only in the second\n";
  }
  return differences;
}

std::map<std::string, ino_t> Inodes(const fs::path& root) {
  std::map<std::string, ino_t> inodes;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    lstat(entry.path().c_str(), &st);
    inodes[fs::relative(entry.path(), root).string()] = st.st_ino;
  }
  return inodes;
}

// Nine files in two folders, of 5,000 and 7,000 bytes, in four units of 20,000 bytes: a/f1 to
// a/f3 in the first, b/g1 and b/g2, b/g3 and b/h1, b/h2 and b/h3.
class ResumeTest : public RunTest {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 3; ++i) {
      WriteFile(Src("a/f" + std::to_string(i)), 5000);
      WriteFile(Src("b/g" + std::to_string(i)), 7000);
      WriteFile(Src("b/h" + std::to_string(i)), 7000);
    }
    fs::permissions(Src("b"), fs::perms(0750));
  }
  std::vector<std::string> Args(const std::string& dest, bool resume) const {
    std::vector<std::string> args = {"-u=20000", src(), dest};
    if (resume) args.push_back("-r");
    return args;
  }
};

TEST_F(ResumeTest, FinishesAKilledRunAsIfNothingHadHappened) {
  REQUIRE_STRACE();
  const std::string whole = temp_.str() + "/whole";
  ASSERT_EQ(RunQuorvel(Args(whole, false)).status, 0);
  // Killed as the first copy is given its times: whole but not yet named, in the first unit.
  const std::vector<std::string> stopBeforeAName = {"-e", "trace=utimensat", "-e",
                                                    "inject=utimensat:signal=SIGSTOP:when=1"};
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary" : "nameless file");
    if (named && !WithoutProcUnavailable().empty()) {
      SkipPart("a named temporary", WithoutProcUnavailable());
      continue;
    }
    const std::string dest = temp_.str() + (named ? "/named" : "/nameless");
    const ToolRun killed = RunQuorvel(
        Args(dest, false), {.withoutProc = named, .strace = stopBeforeAName, .onStop = [](int pid) {
                              kill(pid, SIGKILL);
                              kill(pid, SIGCONT);
                            }});
    ASSERT_EQ(killed.status, -1) << killed.output;
    ASSERT_NE(Differences(Take(dest, src()), Take(whole, src())), "");
    const ToolRun resumed = RunQuorvel(Args(dest, true), {.withoutProc = named});
    EXPECT_EQ(resumed.status, 0) << resumed.output;
    EXPECT_EQ(Differences(Take(dest, src()), Take(whole, src())), "");
  }
}

TEST_F(ResumeTest, RebuildsADeletedUnitAndTouchesNothingElse) {
  ASSERT_EQ(RunQuorvel(Args(dest(), false)).status, 0);
  const Snapshot before = Take(dest(), src());
  const auto inodes = Inodes(dest());
  fs::remove_all(fs::path(dest()) / "Unit 02");
  const ToolRun run = RunQuorvel(Args(dest(), true));
  EXPECT_EQ(run.status, 0) << run.output;
  // Progress and summary as if every file had been copied.
  EXPECT_NE(run.output.find("Copying to unit 1, file 1 of 9\r"), std::string::npos);
  EXPECT_NE(run.output.find(Summary(9, 2, 4, "20,000")), std::string::npos);
  EXPECT_EQ(Differences(Take(dest(), src()), before), "");
  for (const auto& [path, inode] : Inodes(dest())) {
    if (path.rfind("Unit 02", 0) != 0) {
      EXPECT_EQ(inode, inodes.at(path)) << path;
    }
  }
}

TEST_F(ResumeTest, ListsEveryConflictAndChangesNothing) {
  ASSERT_EQ(RunQuorvel(Args(dest(), false)).status, 0);
  const fs::path unit1 = fs::path(dest()) / "Unit 01" / src().substr(1);
  const fs::path unit2 = fs::path(dest()) / "Unit 02" / src().substr(1);
  const fs::path unit3 = fs::path(dest()) / "Unit 03" / src().substr(1);
  std::ofstream(unit1 / "a/f1", std::ios::app) << "longer";
  fs::last_write_time(unit1 / "a/f2", fs::file_time_type(std::chrono::seconds(1300000000)));
  WriteFile(unit1 / "a/stray.txt", 10);
  fs::create_directories(unit2 / "b/stray-folder/inside");
  fs::remove(unit2 / "b/g2");
  fs::create_symlink(Src("b/g2"), unit2 / "b/g2");
  // What an interrupted copy left behind stays too, since the run does not go on.
  WriteFile(unit3 / "b/.h1.quorvel-0a1b2c", 10);
  fs::remove(unit3 / "b/h1");
  const Snapshot before = Take(dest(), src());
  const ToolRun run = RunQuorvel(Args(dest(), true));
  const std::string u1 = dest() + "/Unit 01" + src();
  const std::string u2 = dest() + "/Unit 02" + src();
  EXPECT_EQ(run.output.substr(run.output.find("* Source")),
            "* Source folder will be redistributed to 4 units\n"
            "\"" +
                u1 +
                "/a/f1\" differs from its source\n"
                "\"" +
                u1 +
                "/a/f2\" differs from its source\n"
                "\"" +
                u1 +
                "/a/stray.txt\" is not part of this plan\n"
                "\"" +
                u2 +
                "/b/g2\" differs from its source\n"
                "\"" +
                u2 +
                "/b/stray-folder\" is not part of this plan\n"
                "Quorvel failed: A unit is not as the plan says\n");
  EXPECT_EQ(run.status, 9);
  EXPECT_EQ(Differences(Take(dest(), src()), before), "");

  // Without conflicts, the temporary goes and the missing copy is made.
  fs::remove(unit1 / "a/f1");
  fs::remove(unit1 / "a/f2");
  fs::remove(unit1 / "a/stray.txt");
  fs::remove(unit2 / "b/g2");
  fs::remove_all(unit2 / "b/stray-folder");
  const ToolRun again = RunQuorvel(Args(dest(), true));
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_FALSE(fs::exists(unit3 / "b/.h1.quorvel-0a1b2c"));
  EXPECT_EQ(ReadFile(unit3 / "b/h1"), ReadFile(Src("b/h1")));
  EXPECT_EQ(ReadFile(unit1 / "a/f1"), ReadFile(Src("a/f1")));
}

TEST_F(ResumeTest, MakesTheDestinationWhatThePlanSaysOrRefuses) {
  const std::string plan = temp_.str() + "/plan.tsv";
  std::vector<std::string> first = Args(dest(), false);
  first.push_back("-l=" + plan);
  ASSERT_EQ(RunQuorvel(first).status, 0);
  const Snapshot before = Take(dest(), src());
  const std::string planned = ReadFile(plan);
  const fs::path unit1 = fs::path(dest()) / "Unit 01" / src().substr(1);

  // A lost unit, a copy and a folder given another mode, a copy given another owner (as root):
  // the same command with -r puts back the plan's copies with their sources' metadata, and
  // keeps the plan file it wrote.
  fs::remove_all(fs::path(dest()) / "Unit 02");
  fs::permissions(unit1 / "a/f1", fs::perms(0600));
  fs::permissions(unit1 / "a", fs::perms(0711));
  if (geteuid() == 0) {
    ASSERT_EQ(chown((unit1 / "a/f2").c_str(), 1000, 1000), 0);
  }
  std::vector<std::string> again = Args(dest(), true);
  again.push_back("-l=" + plan);
  const ToolRun resumed = RunQuorvel(again);
  EXPECT_EQ(resumed.status, 0) << resumed.output;
  EXPECT_EQ(Differences(Take(dest(), src()), before), "");
  if (geteuid() == 0) {
    struct stat st {};
    ASSERT_EQ(stat((unit1 / "a/f2").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
  }
  EXPECT_EQ(ReadFile(plan), planned);

  // Unit folders the plan has no unit for: one left from a larger source, one of another run.
  fs::create_directories(fs::path(dest()) / "Unit 05" / "left");
  fs::create_directories(fs::path(dest()) / "Unit 07");
  fs::create_directories(fs::path(dest()) / "Unit notes");
  const Snapshot stale = Take(dest(), src());
  const ToolRun refused = RunQuorvel(Args(dest(), true));
  EXPECT_EQ(refused.output.substr(refused.output.find("* Source")),
            "* Source folder will be redistributed to 4 units\n\"" + dest() +
                "/Unit 05\" is not part of this plan\n\"" + dest() +
                "/Unit 07\" is not part of this plan\n"
                "Quorvel failed: A unit is not as the plan says\n");
  EXPECT_EQ(refused.status, 9);
  EXPECT_EQ(Differences(Take(dest(), src()), stale), "");

  // A plan file that holds another plan than this run's is refused as one that exists.
  fs::remove_all(fs::path(dest()) / "Unit 05");
  fs::remove_all(fs::path(dest()) / "Unit 07");
  std::vector<std::string> other = {"-u=30000", src(), dest(), "-r", "-l=" + plan};
  const ToolRun differs = RunQuorvel(other);
  EXPECT_NE(differs.output.find("Plan file \"" + plan +
                                "\" already exists and holds another plan than this run's.\n"
                                "Quorvel failed: The plan file holds another plan\n"),
            std::string::npos)
      << differs.output;
  EXPECT_EQ(differs.status, 1);
  EXPECT_EQ(ReadFile(plan), planned);
}

TEST_F(ResumeTest, VerifyFindsACopyChangedAfterItWasWritten) {
  REQUIRE_STRACE();
  const fs::path copy = fs::path(dest()) / "Unit 01" / src().substr(1) / "a/f1";
  // Stopped once the first unit is flushed, before its copies are read back.
  const ToolRun run =
      RunQuorvel({"-u=20000", "-v", src(), dest()},
                 {.strace = {"-e", "trace=syncfs", "-e", "inject=syncfs:signal=SIGSTOP:when=1"},
                  .onStop = [&](int pid) {
                    std::fstream(copy, std::ios::in | std::ios::out | std::ios::binary) << "!";
                    kill(pid, SIGCONT);
                  }});
  EXPECT_EQ(run.output.substr(run.output.find("Verifying")),
            "Verifying unit 1, file 1 of 9\r\"" + copy.string() +
                "\" differs from its source after writing\n"
                "Quorvel failed: A copy differs from its source\n");
  EXPECT_EQ(run.status, 9);
}

TEST_F(ResumeTest, ResumingAFinishedSetCopiesNothingAndVerifiesEverything) {
  ASSERT_EQ(RunQuorvel(Args(dest(), false)).status, 0);
  const Snapshot before = Take(dest(), src());
  const auto inodes = Inodes(dest());
  std::vector<std::string> args = Args(dest(), true);
  args.push_back("-v");
  const ToolRun run = RunQuorvel(args);
  EXPECT_EQ(run.status, 0) << run.output;
  for (int file = 1; file <= 9; ++file) {
    EXPECT_NE(run.output.find("file " + std::to_string(file) + " of 9\r"), std::string::npos);
    EXPECT_NE(run.output.find("Verifying unit ", 0), std::string::npos);
  }
  EXPECT_NE(run.output.find("Verifying unit 4, file 9 of 9\r* Successfully"), std::string::npos)
      << run.output;
  EXPECT_EQ(Differences(Take(dest(), src()), before), "");
  EXPECT_EQ(Inodes(dest()), inodes);
}

// A catalogue without its opening line, which says when it was written.
std::string Records(const std::string& catalogue) {
  return catalogue.substr(catalogue.find('\n') + 1);
}

// With -m, an interrupted run finished by -r -m leaves every unit checkable, with the manifest
// an uninterrupted run writes: killed while a copy was made, before the first unit's catalogue
// had its name, and between its catalogue and its SHA256SUMS. The copies it kept are read to
// hash them; a catalogue it kept is taken, with when it was written, for every unit.
TEST_F(ResumeTest, FinishesAKilledManifestRunSoThatEveryUnitChecks) {
  REQUIRE_STRACE();
  const std::string whole = temp_.str() + "/whole";
  std::vector<std::string> args = Args(whole, false);
  args.push_back("-m");
  ASSERT_EQ(RunQuorvel(args).status, 0);
  // Stopped at the first copy's times, or as the first unit's catalogue or SHA256SUMS is started
  // (the first and the second file the unit's own folder is asked for).
  const struct {
    const char* what;
    int named;  // 0: the first copy's utimensat
  } stops[] = {
      {"during a copy", 0},
      {"before the catalogue is written", 1},
      {"before SHA256SUMS is written", 2},
  };
  int attempt = 0;
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.what);
    const std::string dest = temp_.str() + "/dest" + std::to_string(++attempt);
    args = Args(dest, false);
    args.push_back("-m");
    const std::vector<std::string> strace =
        stop.named == 0
            ? std::vector<std::string>{"-e", "trace=utimensat", "-e",
                                       "inject=utimensat:signal=SIGSTOP:when=1"}
            : std::vector<std::string>{
                  "-P", dest + "/Unit 01",
                  "-e", "trace=fcntl",
                  "-e", "inject=fcntl:signal=SIGSTOP:when=" + std::to_string(stop.named)};
    const ToolRun killed = RunQuorvel(args, {.strace = strace, .onStop = [](int pid) {
                                               kill(pid, SIGKILL);
                                               kill(pid, SIGCONT);
                                             }});
    ASSERT_EQ(killed.status, -1) << killed.output;
    const bool catalogueKept = fs::exists(dest + "/Unit 01/CATALOGUE.tsv");
    EXPECT_EQ(catalogueKept, stop.named == 2);
    EXPECT_FALSE(fs::exists(dest + "/Unit 01/SHA256SUMS"));
    const std::string keptCatalogue =
        catalogueKept ? ReadFile(dest + "/Unit 01/CATALOGUE.tsv") : "";
    args.push_back("-r");
    const ToolRun resumed = RunQuorvel(args);
    ASSERT_EQ(resumed.status, 0) << resumed.output;
    const std::string catalogue = ReadFile(dest + "/Unit 01/CATALOGUE.tsv");
    if (catalogueKept) {
      EXPECT_EQ(catalogue, keptCatalogue);
    }
    EXPECT_EQ(Records(catalogue), Records(ReadFile(whole + "/Unit 01/CATALOGUE.tsv")));
    for (const char* unit : {"/Unit 01", "/Unit 02", "/Unit 03", "/Unit 04"}) {
      if (!fs::exists(whole + unit)) continue;
      SCOPED_TRACE(unit);
      EXPECT_EQ(ReadFile(dest + unit + "/SHA256SUMS"), ReadFile(whole + unit + "/SHA256SUMS"));
      EXPECT_EQ(ReadFile(dest + unit + "/CATALOGUE.tsv"), catalogue);
      EXPECT_EQ(std::system(("cd '" + dest + unit +
                             "' && sha256sum --strict --quiet -c SHA256SUMS >/dev/null 2>&1")
                                .c_str()),
                0);
      EXPECT_EQ(RunQuorvel({"-c", dest + unit}).status, 0);
    }
  }
}

// With -m, -v reads each copy back and compares its SHA-256 with the one its unit's manifest
// lists, and the manifest with what was written, without reading the source again: a source
// gone by then is no matter, a copy or a manifest changed after it was written is named.
TEST_F(ResumeTest, VerifyWithAManifestComparesDigestsAndNeverTheSource) {
  REQUIRE_STRACE();
  const std::string unit = dest() + "/Unit 01";
  const fs::path copy = fs::path(unit) / src().substr(1) / "a/f1";
  const std::string failed = "Quorvel failed: A copy differs from its source\n";
  const struct {
    const char* what;
    std::function<void()> change;  // once the first unit is flushed
    std::string said;              // the end of the output; "" for a run that succeeds
    int status;
  } cases[] = {
      {"the first unit's sources removed",
       [&] {
         for (const std::string& file : ListFiles(unit)) {
           if (file.find('/') != std::string::npos) fs::remove("/" + file);
         }
       },
       "", 0},
      {"a copy changed",
       [&] { std::fstream(copy, std::ios::in | std::ios::out | std::ios::binary) << "!"; },
       "\"" + copy.string() + "\" differs from its source after writing\n" + failed, 9},
      {"the manifest changed", [&] { std::ofstream(unit + "/SHA256SUMS", std::ios::app) << "\n"; },
       "\"" + unit + "/SHA256SUMS\" differs from its source after writing\n" + failed, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest());
    SetUp();
    const ToolRun run =
        RunQuorvel({"-u=20000", "-m", "-v", src(), dest()},
                   {.strace = {"-e", "trace=syncfs", "-e", "inject=syncfs:signal=SIGSTOP:when=1"},
                    .onStop = [&](int pid) {
                      c.change();
                      kill(pid, SIGCONT);
                    }});
    EXPECT_EQ(run.status, c.status) << run.output;
    if (c.status == 0) {
      EXPECT_NE(run.output.find("* Successfully redistributed files"), std::string::npos);
    } else {
      ASSERT_GE(run.output.size(), c.said.size());
      EXPECT_EQ(run.output.substr(run.output.size() - c.said.size()), c.said);
    }
  }
}

}  // namespace
}  // namespace e2e
