// Safe as root and in a shared staging folder: owners and special bits, folders as private as
// their sources, links planted in the destination, names that could take over a terminal, and
// a plan file whose records can't be forged by a name.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "fixtures.h"
#include "mounts.h"  // RunCommand

namespace e2e {
namespace {

#define REQUIRE_ROOT() \
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give files to other users"
#define REQUIRE_STRACE() \
  if (!HaveTool("strace")) GTEST_SKIP() << "strace is not installed"

constexpr uid_t kUser = 1000;

std::string Tail(const std::string& output, std::size_t length) {
  return output.substr(output.size() - std::min(length, output.size()));
}

struct Owned {
  uid_t uid;
  gid_t gid;
  unsigned mode;
};

Owned OwnerOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return {st.st_uid, st.st_gid, st.st_mode & 07777u};
}

void Give(const fs::path& path, uid_t uid, unsigned mode) {
  ASSERT_EQ(chown(path.c_str(), uid, uid), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

TEST_F(RunTest, KeepsOwnersAsRootAndDropsSpecialBitsOtherwise) {
  REQUIRE_ROOT();
  WriteFile(Src("setuid"), 100);
  WriteFile(Src("setgid"), 100);
  WriteFile(Src("shared/file"), 100);
  Give(Src("setuid"), kUser, 04755);
  Give(Src("setgid"), kUser, 02755);
  Give(Src("shared"), kUser, 01777);
  const struct {
    const char* path;
    Owned asRoot;
    unsigned modeAsNobody;
  } cases[] = {
      {"setuid", {kUser, kUser, 04755}, 0755},
      {"setgid", {kUser, kUser, 02755}, 0755},
      {"shared", {kUser, kUser, 01777}, 0777},
  };
  for (const bool root : {true, false}) {
    SCOPED_TRACE(root ? "as root" : "as nobody");
    const std::string dest = temp_.str() + (root ? "/as-root" : "/as-nobody");
    const ToolRun run = RunQuorvel({src(), dest}, {.unprivileged = !root});
    ASSERT_EQ(run.status, 0) << run.output;
    for (const auto& c : cases) {
      const Owned copy = OwnerOf(fs::path(dest) / InUnit("Unit 01", c.path));
      const Owned expected = root ? c.asRoot : Owned{65534, 65534, c.modeAsNobody};
      EXPECT_EQ(copy.uid, expected.uid) << c.path;
      EXPECT_EQ(copy.gid, expected.gid) << c.path;
      EXPECT_EQ(copy.mode, expected.mode) << c.path;
    }
  }
}

TEST_F(RunTest, KeepsFoldersAsPrivateAsTheirSources) {
  REQUIRE_ROOT();
  WriteFile(Src("private/secret"), 100);
  WriteFile(Src("open/readme"), 100);
  Give(Src("private"), kUser, 0700);
  fs::permissions(Src("private/secret"), fs::perms(0644));
  fs::last_write_time(Src("private"), fs::file_time_type(std::chrono::seconds(1200000000)));
  const ToolRun run = RunQuorvel({src(), dest()});
  ASSERT_EQ(run.status, 0) << run.output;
  const fs::path copy = fs::path(dest()) / InUnit("Unit 01", "private");
  const Owned folder = OwnerOf(copy);
  EXPECT_EQ(folder.uid, kUser);
  EXPECT_EQ(folder.gid, kUser);
  EXPECT_EQ(folder.mode, 0700u);
  EXPECT_EQ(fs::last_write_time(copy), fs::last_write_time(Src("private")));
  EXPECT_EQ(OwnerOf(fs::path(dest()) / InUnit("Unit 01", "open")).mode, OwnerOf(Src("open")).mode);
  // Another user can't read the file through the copy of its folder.
  const std::string read = "setpriv --reuid=65534 --regid=65534 --clear-groups cat '" +
                           (copy / "secret").string() + "' > /dev/null 2>&1";
  EXPECT_NE(std::system(read.c_str()), 0);
}

TEST_F(RunTest, KeepsEveryFolderPrivateWhileItsUnitIsFilled) {
  REQUIRE_STRACE();
  WriteFile(Src("open/file"), 100);
  fs::permissions(Src("open"), fs::perms(0755));
  const fs::path folder = fs::path(dest()) / InUnit("Unit 01", "open");
  unsigned whileCopying = 0;
  // Stopped where the copy is given its name: its folder is there, not yet given its mode.
  const ToolRun run = RunQuorvel(
      {src(), dest()}, {.strace = {"-e", "trace=linkat", "-e", "inject=linkat:signal=SIGSTOP"},
                        .onStop = [&](int pid) {
                          whileCopying = OwnerOf(folder).mode;
                          kill(pid, SIGCONT);
                        }});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(whileCopying, 0700u);
  EXPECT_EQ(OwnerOf(folder).mode, 0755u);
}

TEST_F(RunTest, NeverFollowsALinkPlantedInTheDestination) {
  REQUIRE_STRACE();
  WriteFile(Src("file"), 100);
  const fs::path outside = temp_.path() / "outside";
  fs::create_directories(outside);
  fs::create_directories(dest());
  const std::string top = src().substr(1, src().find('/', 1) - 1);  // "tmp"
  // Stopped as it makes "Unit 01": someone who can write into the destination gets there
  // first, with a link where the source path begins.
  const ToolRun run = RunQuorvel(
      {src(), dest()}, {.strace = {"-e", "trace=mkdirat", "-e", "inject=mkdirat:signal=SIGSTOP"},
                        .onStop = [&](int pid) {
                          fs::create_directories(fs::path(dest()) / "Unit 01");
                          fs::create_directory_symlink(outside, fs::path(dest()) / "Unit 01" / top);
                          kill(pid, SIGCONT);
                        }});
  EXPECT_EQ(run.output.substr(run.output.find("* Making")),
            "* Making folders and copying files for unit 1\n"
            "Couldn't create folder \"" +
                dest() + "/Unit 01/" + top +
                "\"\n            (Not a directory)\n"
                "Quorvel failed: Couldn't copy file\n");
  EXPECT_EQ(run.status, 9);
  EXPECT_TRUE(fs::is_empty(outside));

  // The destination itself may be a link: the user named it.
  fs::create_directory_symlink(outside, temp_.path() / "named");
  EXPECT_EQ(RunQuorvel({src(), temp_.str() + "/named"}).status, 0);
  EXPECT_EQ(ListFiles(outside), Files{InUnit("Unit 01", "file")});
}

TEST_F(RunTest, NeverMakesAUnitInAFolderAnotherUserHolds) {
  REQUIRE_ROOT();
  REQUIRE_STRACE();
  WriteFile(Src("file"), 100);
  const fs::path unit = fs::path(dest()) / "Unit 01";
  const std::string refused = "\"" + unit.string() +
                              "\" belongs to another user or others may write in it: a unit is "
                              "never made in it\nQuorvel failed: A unit folder is another user's\n";
  enum When { kBefore, kAsItIsMade, kOnceMade };
  const struct {
    const char* what;
    uid_t owner;
    unsigned mode;
    When when;
  } cases[] = {
      {"another user's, made before the run", kUser, 0755, kBefore},
      {"the run's user's, but open to everyone", 0, 0777, kBefore},
      {"another user's, made just before the run makes it", kUser, 0755, kAsItIsMade},
      {"the run's, given to another user once made", kUser, 0755, kOnceMade},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest());
    fs::create_directories(dest());
    fs::permissions(dest(), fs::perms(01777));
    const auto plant = [&] {
      fs::create_directory(unit);
      Give(unit, c.owner, c.mode);
    };
    if (c.when == kBefore) plant();
    RunOptions options;
    if (c.when != kBefore) {
      // Stopped at the making of "Unit 01": as if someone else had made it a moment before,
      // or right after.
      const std::string inject = c.when == kAsItIsMade
                                     ? "inject=mkdirat:error=EEXIST:signal=SIGSTOP:when=1"
                                     : "inject=mkdirat:signal=SIGSTOP:when=1";
      options.strace = {"-e", "trace=mkdirat", "-e", inject};
      options.onStop = [&](int pid) {
        plant();
        kill(pid, SIGCONT);
      };
    }
    const ToolRun run = RunQuorvel({src(), dest()}, options);
    EXPECT_EQ(Tail(run.output, refused.size()), refused);
    EXPECT_EQ(run.status, 9);
    EXPECT_EQ(ListFiles(unit), Files{});
  }
}

TEST_F(RunTest, KeepsTheStickyBitOfAFolderItsUserOwns) {
  REQUIRE_ROOT();
  WriteFile(Src("shared/file"), 100);
  // Owned by the user who runs the copy, in a group that user is not in: the owner is kept,
  // the group is not.
  ASSERT_EQ(chown(Src("shared").c_str(), 65534, 0), 0);
  ASSERT_EQ(chmod(Src("shared").c_str(), 03777), 0);
  const ToolRun run = RunQuorvel({src(), dest()}, {.unprivileged = true});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(OwnerOf(fs::path(dest()) / InUnit("Unit 01", "shared")).mode, 01777u);
}

TEST_F(RunTest, TwoRunsNeverWriteIntoOneDestination) {
  REQUIRE_STRACE();
  WriteFile(Src("first"), 100);
  WriteFile(temp_.path() / "other/second", 100);
  ToolRun second;
  // The first run stopped as it makes its first unit: it holds the destination.
  const ToolRun first =
      RunQuorvel({src(), dest()},
                 {.strace = {"-e", "trace=mkdirat", "-e", "inject=mkdirat:signal=SIGSTOP:when=1"},
                  .onStop = [&](int pid) {
                    second = RunQuorvel({temp_.str() + "/other", dest()});
                    kill(pid, SIGCONT);
                  }});
  EXPECT_EQ(first.status, 0) << first.output;
  const std::string refused = "Another Quorvel run is writing to \"" + dest() +
                              "\"\nQuorvel failed: Another run is writing to the destination\n";
  EXPECT_EQ(Tail(second.output, refused.size()), refused);
  EXPECT_EQ(second.status, 9);
  EXPECT_EQ(ListFiles(dest()), Files{InUnit("Unit 01", "first")});
}

// What getfacl says of a file or folder, its header left out.
std::string AclOf(const fs::path& path) {
  std::string output;
  RunCommand({"getfacl", "--omit-header", "--absolute-names", path.string()}, &output);
  return output;
}

TEST_F(RunTest, KeepsAclsAndExtendedAttributes) {
  REQUIRE_ROOT();
  if (!HaveTool("setfacl") || !HaveTool("setfattr")) {
    GTEST_SKIP() << "setfacl and setfattr are not installed (Debian: acl, attr)";
  }
  WriteFile(Src("shared/private"), 100);
  fs::permissions(Src("shared/private"), fs::perms(0600));
  std::string output;
  // Nobody may read the file; its group may not, though the ACL's mask would let it.
  if (RunCommand({"setfacl", "-m", "u:65534:r,g::-", Src("shared/private").string()}, &output) !=
          0 ||
      RunCommand({"setfacl", "-d", "-m", "u:65534:rx", Src("shared").string()}, &output) != 0 ||
      RunCommand({"setfattr", "-n", "user.note", "-v", "kept", Src("shared/private").string()},
                 &output) != 0) {
    GTEST_SKIP() << "the file system here keeps no ACLs or user attributes: " << output;
  }
  const ToolRun run = RunQuorvel({src(), dest()});
  ASSERT_EQ(run.status, 0) << run.output;
  const fs::path copy = fs::path(dest()) / InUnit("Unit 01", "shared");
  EXPECT_EQ(AclOf(copy / "private"), AclOf(Src("shared/private")));
  EXPECT_EQ(AclOf(copy), AclOf(Src("shared")));
  RunCommand({"getfattr", "--absolute-names", "--only-values", "-n", "user.note",
              (copy / "private").string()},
             &output);
  EXPECT_EQ(output, "kept");
}

TEST_F(RunTest, EscapesNamesOnATerminalOnly) {
  fs::create_directories(Src());
  const std::string name = "a\x1b]0;owned\x07\\b\nc";
  ASSERT_EQ(mkfifo(Src(name).c_str(), 0644), 0);
  const std::string raw = "Skipping \"" + src() + "/" + name + "\" (not a regular file)\n";
  const std::string escaped =
      "Skipping \"" + src() + "/a\\e]0;owned\\x07\\\\b\\nc\" (not a regular file)\n";
  // C1 controls that terminals obey (CSI, NEL), also as raw bytes outside UTF-8, beside a
  // letter whose second byte is 0x85.
  const std::string c1 =
      "csi\xc2\x9b"
      "2J nel\xc2\x85 raw\x9b\x85 \xc3\x85";
  ASSERT_EQ(mkfifo(Src(c1).c_str(), 0644), 0);
  const std::string c1Escaped =
      "Skipping \"" + src() + "/csi\\xc2\\x9b2J nel\\xc2\\x85 raw\\x9b\\x85 \xc3\x85\"";
  const ToolRun redirected = RunQuorvel({src()});
  EXPECT_NE(redirected.output.find(raw), std::string::npos) << redirected.output;
  EXPECT_NE(redirected.output.find(c1), std::string::npos) << redirected.output;
  const ToolRun terminal = RunQuorvel({src()}, {.terminal = true});
  EXPECT_NE(terminal.output.find(escaped), std::string::npos) << terminal.output;
  EXPECT_NE(terminal.output.find(c1Escaped), std::string::npos) << terminal.output;
  EXPECT_EQ(terminal.output.find('\x1b'), std::string::npos);
  EXPECT_EQ(terminal.output.find("\xc2\x9b"), std::string::npos);
  EXPECT_EQ(terminal.output.find("\x9b"), std::string::npos);
}

// Characters, not bytes: the dash of the progress line is three bytes of UTF-8.
std::size_t Characters(const std::string& text) {
  std::size_t characters = 0;
  for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return characters;
}

TEST_F(RunTest, ShowsBytesAndTheRateOnATerminalWithinItsWidth) {
  WriteFile(Src("large.bin"), 40 << 20);
  for (int i = 0; i < 20; ++i) WriteFile(Src("small/f" + std::to_string(i)), 5000);
  for (const int columns : {80, 40}) {
    SCOPED_TRACE(std::to_string(columns) + " columns");
    const std::string dest = temp_.str() + "/dest" + std::to_string(columns);
    const ToolRun run = RunQuorvel({src(), dest}, {.terminal = true, .columns = columns});
    EXPECT_EQ(run.status, 0) << run.output;
    int copying = 0;
    std::size_t start = 0;
    for (std::size_t end; (end = run.output.find_first_of("\r\n", start)) != std::string::npos;
         start = end + 1) {
      const std::string line = run.output.substr(start, end - start);
      if (line.rfind("Copying to unit", 0) != 0) continue;
      ++copying;
      EXPECT_LT(Characters(line), static_cast<std::size_t>(columns)) << line;
      if (columns == 80) {
        EXPECT_NE(line.find(" \xE2\x80\x94 "), std::string::npos) << line;
        EXPECT_NE(line.find(" of 42.0 MB"), std::string::npos) << line;
      }
    }
    EXPECT_GT(copying, 0);
    EXPECT_NE(run.output.find("\nCopied 42.0 MB in "), std::string::npos) << run.output;
  }
  // Redirected, the lines are the plain ones.
  const ToolRun redirected = RunQuorvel({src(), temp_.str() + "/plain"});
  EXPECT_NE(redirected.output.find("Copying to unit 1, file 1 of 21\r"), std::string::npos);
  EXPECT_EQ(redirected.output.find("\xE2\x80\x94"), std::string::npos);
  EXPECT_EQ(redirected.output.find("Copied "), std::string::npos);
}

// The paths of a plan file, its escapes undone, or its NUL-ended records taken as they are.
Files PlannedPaths(const std::string& plan, bool nulEnded) {
  Files paths;
  const char end = nulEnded ? '\0' : '\n';
  std::istringstream records(plan);
  for (std::string record; std::getline(records, record, end);) {
    std::string path = record.substr(record.find('\t', record.find('\t') + 1) + 1);
    if (!nulEnded) path = Unescaped(path);
    paths.push_back(path);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

const Files kAwkwardNames = {"tab\there",       "line\nfeed",  "carriage\rreturn",
                             "equals=sign",     "back\\slash", "esc\x1b[2J",
                             "quote\"d",        "plain",       "photo\n1\t0\t",
                             "nel\xc2\x85line", "raw\x85\x9b", "\xc3\x85ngstr\xc3\xb6m"};

TEST_F(RunTest, WritesAPlanFileThatNamesCannotForge) {
  Files catalogued;
  for (const std::string& name : kAwkwardNames) {
    WriteFile(Src(name), 10);
    catalogued.push_back(Src(name).string());
  }
  std::sort(catalogued.begin(), catalogued.end());
  for (const bool nulEnded : {false, true}) {
    SCOPED_TRACE(nulEnded ? "-z" : "escaped");
    const std::string plan = temp_.str() + (nulEnded ? "/plan.nul" : "/plan.tsv");
    std::vector<std::string> args = {"-l=" + plan, src()};
    if (nulEnded) args.push_back("-z");
    ASSERT_EQ(RunQuorvel(args).status, 0);
    const std::string written = ReadFile(plan);
    EXPECT_EQ(PlannedPaths(written, nulEnded), catalogued);
    if (!nulEnded) {
      // One record a line, each exactly unit, size and path.
      std::istringstream lines(written);
      for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        // No C1 control, which line-splitting readers take for a line end, nor a stray byte.
        EXPECT_EQ(line.find("\xc2\x85"), std::string::npos) << line;
        EXPECT_EQ(line.find("raw\x85"), std::string::npos) << line;
      }
      EXPECT_NE(written.find("\xc3\x85ngstr\xc3\xb6m"), std::string::npos);
    }
  }
}

TEST_F(RunTest, TheReadmeRecipeBurnsEveryNameAsItIs) {
  if (!HaveTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
  for (const std::string& name : kAwkwardNames) WriteFile(Src("photos/" + name), 3000);
  WriteFile(Src("photos/sub folder/more"), 3000);
  std::string recipe = ReadmeRecipe();
  ASSERT_FALSE(recipe.empty()) << "the README has no recipe marked <!-- xorriso recipe -->";
  // The recipe plans ~/photos onto discs; here the units hold an image of 192 sectors, so that
  // there are several. The same switches copy the tree into units to compare with.
  const std::string home = "~/photos";
  const std::string unitSize = "-u=393216";
  recipe.replace(recipe.find(home), home.size(), "'" + Src("photos").string() + "' " + unitSize);
  std::vector<std::string> copyArgs;
  std::istringstream words(recipe.substr(0, recipe.find('\n')));
  for (std::string word; words >> word;) {
    if (word != "quorvel" && word.rfind("-l=", 0) != 0 && word.front() != '\'') {
      copyArgs.push_back(word);
    }
  }
  copyArgs.insert(copyArgs.end(), {unitSize, Src("photos").string(), dest()});
  const fs::path work = temp_.path() / "work";
  ASSERT_EQ(RunScript(recipe, work), "");

  // The same tree copied into units, and each image unpacked beside it.
  const ToolRun copy = RunQuorvel(copyArgs);
  ASSERT_EQ(copy.status, 0) << copy.output;
  int units = 0;
  for (const auto& entry : fs::directory_iterator(dest())) {
    const std::string unit = entry.path().filename().string();
    const std::string number = std::to_string(std::stoi(unit.substr(5)));
    const fs::path image = work / ("unit" + number + ".iso");
    const fs::path unpacked = work / ("unpacked" + number);
    ASSERT_TRUE(UnpackImage(image, unpacked)) << unit;
    EXPECT_EQ(ListFiles(unpacked), ListFiles(entry.path())) << unit;
    ++units;
  }
  EXPECT_GE(units, 3);
}

}  // namespace
}  // namespace e2e
