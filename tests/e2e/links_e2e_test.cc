// Files reached by several names (hard links, and links the scan follows): planned once, in the
// unit of their first name, and written there as links of its copy; with -f=fat32 every name is
// a file of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "fixtures.h"

namespace e2e {
namespace {

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  nlink_t links = 0;
};

Identity IdentityOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return {st.st_dev, st.st_ino, st.st_nlink};
}

// The plan file's records: the unit of each path.
std::map<std::string, int> UnitsOfPlan(const std::string& plan) {
  std::map<std::string, int> units;
  std::istringstream lines(plan);
  for (std::string unit, size, path; std::getline(lines, unit, '\t') &&
                                     std::getline(lines, size, '\t') &&
                                     std::getline(lines, path);) {
    units[path] = std::stoi(unit);
  }
  return units;
}

// Twenty files of 300,000 bytes in a/, each with three more names: b/fNN, c/fNN and c/gNN.
class LinkedTreeTest : public RunTest {
 protected:
  void SetUp() override {
    for (int i = 10; i < 30; ++i) {
      const std::string n = std::to_string(i);
      WriteFile(Src("a/f" + n), 300000);
      fs::create_directories(Src("b"));
      fs::create_directories(Src("c"));
      fs::create_hard_link(Src("a/f" + n), Src("b/f" + n));
      fs::create_hard_link(Src("a/f" + n), Src("c/f" + n));
      fs::create_hard_link(Src("a/f" + n), Src("c/g" + n));
    }
  }
  std::vector<std::string> Names(int i) const {
    const std::string n = std::to_string(i);
    return {"a/f" + n, "b/f" + n, "c/f" + n, "c/g" + n};
  }
  // Every name of every file is in one unit, with the file's bytes, and the four names there
  // are one file. Returns the units used.
  std::set<std::string> CheckLinkedCopies(const std::string& destination, nlink_t links) {
    std::set<std::string> used;
    for (int i = 10; i < 30; ++i) {
      std::string unit;
      for (const char* unitName : {"Unit 01", "Unit 02", "Unit 03"}) {
        if (fs::exists(fs::path(destination) / InUnit(unitName, Names(i)[0]))) unit = unitName;
      }
      EXPECT_NE(unit, "") << Names(i)[0];
      used.insert(unit);
      const fs::path first = fs::path(destination) / InUnit(unit, Names(i)[0]);
      EXPECT_TRUE(ReadFile(first) == ReadFile(Src(Names(i)[0]))) << first;
      for (const std::string& name : Names(i)) {
        const fs::path copy = fs::path(destination) / InUnit(unit, name);
        const Identity identity = IdentityOf(copy);
        EXPECT_EQ(identity.links, links) << copy;
        if (links > 1) {
          EXPECT_EQ(identity.inode, IdentityOf(first).inode) << copy;
        }
      }
    }
    return used;
  }
};

TEST_F(LinkedTreeTest, PlansEachFileOnceAndLinksItsOtherNames) {
  const std::vector<std::string> modes[] = {{"-s"},   {"-b"},         {"-p"},
                                            {"-k=1"}, {"-k=1", "-p"}, {"-f=iso", "-p"}};
  for (const auto& mode : modes) {
    std::string what;
    for (const std::string& option : mode) what += option + " ";
    SCOPED_TRACE(what);
    const std::string destination = temp_.str() + "/dest" + std::to_string(&mode - modes);
    const std::string plan = destination + ".tsv";
    std::vector<std::string> args = mode;
    args.insert(args.end(), {"-u=4mb", "-v", "-l=" + plan, src(), destination});
    const ToolRun run = RunQuorvel(args);
    ASSERT_EQ(run.status, 0) << run.output;
    // Names are counted as files, as ever; the data once.
    EXPECT_NE(run.output.find(Summary(80, 3, 2, "4,194,304")), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Verifying unit 2, file 80 of 80\r"), std::string::npos);
    EXPECT_EQ(CheckLinkedCopies(destination, 4).size(), 2u);
    // The plan lists every name, each where it was copied.
    const std::map<std::string, int> units = UnitsOfPlan(ReadFile(plan));
    EXPECT_EQ(units.size(), 80u);
    for (const auto& [path, unit] : units) {
      EXPECT_TRUE(fs::exists(fs::path(destination) / ("Unit 0" + std::to_string(unit) + path)))
          << path;
    }
  }
}

TEST_F(LinkedTreeTest, MakesEveryNameAFileOfItsOwnOnFat32) {
  const ToolRun run = RunQuorvel({"-f=fat32", "-t=4kb", "-u=4mb", src(), dest()});
  ASSERT_EQ(run.status, 0) << run.output;
  // 80 files of 300,000 bytes: 24 MB.
  EXPECT_NE(run.output.find("\n           to 7 units of 4,194,304 bytes"), std::string::npos)
      << run.output;
  const Files copies = ListFiles(dest());
  EXPECT_EQ(copies.size(), 80u);
  for (const std::string& copy : copies) {
    EXPECT_EQ(IdentityOf(fs::path(dest()) / copy).links, 1u) << copy;
  }
}

TEST_F(LinkedTreeTest, ResumesLinksAndRefusesACopyThatShouldBeALink) {
  const std::vector<std::string> args = {"-u=4mb", src(), dest()};
  ASSERT_EQ(RunQuorvel(args).status, 0);
  // Unit 2 gone, and a later name in unit 1: made again as links of the copies kept.
  fs::remove_all(fs::path(dest()) / "Unit 02");
  const fs::path first = fs::path(dest()) / InUnit("Unit 01", "a/f11");
  const fs::path later = fs::path(dest()) / InUnit("Unit 01", "c/g11");
  const ino_t keptInode = IdentityOf(first).inode;
  fs::remove(later);
  std::vector<std::string> resume = args;
  resume.push_back("-r");
  resume.push_back("-v");
  ToolRun run = RunQuorvel(resume);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(CheckLinkedCopies(dest(), 4).size(), 2u);
  EXPECT_EQ(IdentityOf(later).inode, keptInode);

  // A later name kept as a copy of its own, or kept where its first name's copy is gone, is not
  // what the plan says; nothing is removed.
  fs::remove(later);
  fs::copy_file(Src("c/g11"), later);
  fs::last_write_time(later, fs::last_write_time(Src("c/g11")));
  fs::remove(fs::path(dest()) / InUnit("Unit 01", "a/f12"));
  run = RunQuorvel(resume);
  EXPECT_EQ(run.status, 9);
  const std::string notALink = "\" is not a link of \"";
  for (const auto& [kept, its] : {std::pair<std::string, std::string>{"c/g11", "a/f11"},
                                  {"b/f12", "a/f12"},
                                  {"c/f12", "a/f12"},
                                  {"c/g12", "a/f12"}}) {
    EXPECT_NE(
        run.output.find("\"" + (fs::path(dest()) / InUnit("Unit 01", kept)).string() + notALink +
                        (fs::path(dest()) / InUnit("Unit 01", its)).string() + "\"\n"),
        std::string::npos)
        << kept << "\n"
        << run.output;
  }
  EXPECT_NE(run.output.find("Quorvel failed: A unit is not as the plan says"), std::string::npos);
  EXPECT_EQ(IdentityOf(later).links, 1u);
  EXPECT_FALSE(fs::exists(fs::path(dest()) / InUnit("Unit 01", "a/f12")));
}

// Killed while it names copies and links (the sixth of a thread), a run leaves what -r finishes:
// links that were made are kept, the others made.
TEST_F(LinkedTreeTest, FinishesARunKilledAmongItsLinks) {
  if (!HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  const std::vector<std::string> args = {"-u=4mb", src(), dest()};
  const ToolRun killed = RunQuorvel(
      args, {.strace = {"-e", "trace=linkat", "-e", "inject=linkat:signal=SIGSTOP:when=6"},
             .onStop = [](int pid) {
               kill(pid, SIGKILL);
               kill(pid, SIGCONT);
             }});
  ASSERT_EQ(killed.signal, SIGKILL) << killed.output;
  ASSERT_LT(ListFiles(dest()).size(), 80u);
  std::vector<std::string> resume = args;
  resume.push_back("-r");
  const ToolRun resumed = RunQuorvel(resume);
  ASSERT_EQ(resumed.status, 0) << resumed.output;
  EXPECT_EQ(CheckLinkedCopies(dest(), 4).size(), 2u);
}

// A link the scan follows to a file of the tree, or to a folder of it, makes another name of
// each file it leads to.
TEST_F(RunTest, WritesAFollowedLinkToAFileOfTheTreeAsALink) {
  for (const bool toFolder : {false, true}) {
    SCOPED_TRACE(toFolder ? "a link to the folder" : "a link to the file");
    fs::remove_all(src());
    fs::remove_all(dest());
    WriteFile(Src("photos/a.jpg"), 300000);
    if (toFolder) {
      fs::create_directory_symlink("photos", Src("best"));
    } else {
      fs::create_directories(Src("best"));
      fs::create_symlink("../photos/a.jpg", Src("best/a.jpg"));
    }
    WriteFile(Src("z.bin"), 3000000);
    // Two copies of a.jpg and z.bin would need two units.
    const ToolRun run = RunQuorvel({"-u=3400000", src(), dest()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(Summary(3, 2, 1, "3,400,000")), std::string::npos) << run.output;
    const Identity linked = IdentityOf(fs::path(dest()) / InUnit("Unit 01", "best/a.jpg"));
    EXPECT_EQ(linked.inode, IdentityOf(fs::path(dest()) / InUnit("Unit 01", "photos/a.jpg")).inode);
    EXPECT_EQ(linked.links, 2u);
  }
}

// The first name of a file may be too large where another is not: an ISO image holds a deep
// folder's records besides the data. The next name that fits becomes the first.
TEST_F(RunTest, TakesTheNextNameAsFirstWhereTheFirstIsLeftOut) {
  const std::string deep = "d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/d/file";
  WriteFile(Src(deep), 1000000);
  fs::create_hard_link(Src(deep), Src("x"));
  fs::create_hard_link(Src(deep), Src("y"));
  // A unit just large enough for the image of x and y.
  const TempDir alone;
  fs::create_directories(alone.path() / "src");
  WriteFile(alone.path() / "src" / "x", 1000000);
  fs::create_hard_link(alone.path() / "src" / "x", alone.path() / "src" / "y");
  const ToolRun measured = RunQuorvel({"-f=iso", "-l", alone.str() + "/src"});
  const std::size_t at = measured.output.find("Unit 01: 2 files, ");
  ASSERT_NE(at, std::string::npos) << measured.output;
  std::string bytes = measured.output.substr(at + 18, measured.output.find(" bytes", at) - at - 18);
  bytes.erase(std::remove(bytes.begin(), bytes.end(), ','), bytes.end());
  // The same path length in both trees: alone's source is as long as src().
  ASSERT_EQ(alone.str().size(), temp_.str().size());

  const ToolRun run = RunQuorvel({"-f=iso", "-i", "-u=" + bytes, src(), dest()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("File larger than unit: \"" + Src(deep).string()), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Ignored 1 file which was larger than the unit size"),
            std::string::npos);
  const Identity x = IdentityOf(fs::path(dest()) / InUnit("Unit 01", "x"));
  const Identity y = IdentityOf(fs::path(dest()) / InUnit("Unit 01", "y"));
  EXPECT_EQ(x.inode, y.inode);
  EXPECT_EQ(x.links, 2u);
  EXPECT_EQ(ListFiles(dest()).size(), 2u);
}

}  // namespace
}  // namespace e2e
