// The Windows program, run under Wine on the same trees as the Linux program: the same
// messages, plans and copies with Windows paths, and the cases only Windows has (drive letters,
// UNC paths, drive roots).
//
// What Wine can't show faithfully, and so is not tested here (the platform code for it is the
// code that runs on Windows):
// - the manifest's UTF-8 code page, and the console's output code page set to match it: Wine
//   takes its ANSI code page from the Unix locale, so the wrapper runs it in a UTF-8 locale, and
//   the tests read the program's output through a pipe, not a console; the test below shows
//   only that names pass through the program unchanged, and that the manifest is embedded;
// - permission failures, and so a system folder that can't be listed: Wine runs as the Unix
//   user (root here), without Windows access control; that the folders a drive keeps for itself
//   are taken for system folders is shown by tests/platform (Win32Paths);
// - Ctrl-C during a copy, closing the console or logging off, and a source changed between scan
//   and copy: Wine's console and process model differ from Windows', and tracing the program
//   under Wine stops Wine too;
// - FIFOs and sockets: Wine shows them as Windows never would (a FIFO as a file). Links to
//   folders it shows as folders, which is what a junction is on Windows: loops are tested;
// - a link's own attributes when it is opened with FILE_FLAG_OPEN_REPARSE_POINT: Wine opens
//   what the link leads to, so only the check of the folder's final path is tested here.
//
// Proven only by fakes of the Windows calls, in tests/platform (win32_rules.h and
// win32_delete_on_close.h), which hold the layer to what Windows enforces and Wine doesn't:
// - -v reads a copy back unbuffered in whole sectors of the file and of memory, and stops at
//   the first read that ends within a sector (WindowsRules.ReadsCopiesBackAsUnbufferedReadsMust);
// - a copy taken back after a failure is deleted though it is read-only
//   (WindowsRules.TakesBackAReadOnlyCopy; Wine 8 refuses to delete one too, the fake whatever
//   Wine does);
// - no call gets a path of MAX_PATH characters or more without the verbatim prefix
//   (WindowsRules.ReachesPathsLongerThanMaxPath, whatever limit Wine keeps itself; the test
//   below copies and resumes such paths end to end);
// - a temporary deleted on close from its creation, which the copy takes back once whole
//   (Win32Copy.WritesUnderATemporaryHiddenFromItsBirthThatAFailureLeavesNowhere).
#include <sys/mount.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures.h"

namespace e2e {
namespace {

// A Linux path as the Windows program sees it under Wine: on drive Z:, with backslashes.
std::string Win(const std::string& path) {
  std::string windows = "Z:" + path;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}

// What the Windows program printed, with the carriage returns that the console's text mode
// adds before each line feed taken away again.
ToolRun RunWindows(const std::vector<std::string>& args, RunOptions options = {}) {
  options.program = QUORVEL_WINDOWS_BINARY;
  ToolRun run = RunQuorvel(args, options);
  std::string output;
  for (std::size_t i = 0; i < run.output.size(); ++i) {
    if (run.output[i] == '\r' && i + 1 < run.output.size() && run.output[i + 1] == '\n') continue;
    output += run.output[i];
  }
  run.output = output;
  return run;
}

// Windows paths in an output written the Linux way. The usage example, which names other
// folders on each platform, is cut off.
std::string AsLinux(std::string output) {
  const std::size_t example = output.find("Examples:\n");
  if (example != std::string::npos) output.resize(example);
  std::string result;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output.compare(i, 3, "Z:\\") == 0) {
      ++i;  // the drive letter and colon go, the backslash becomes the root
      continue;
    }
    result += output[i] == '\\' ? '/' : output[i];
  }
  return result;
}

// Makes `drive` (a folder of the test) drive Q: of the Wine prefix; returns the letter's link,
// which the test removes when it is done.
fs::path MapDriveQ(const fs::path& drive) {
  const fs::path letter = fs::path(QUORVEL_WINEPREFIX) / "dosdevices" / "q:";
  fs::create_directories(drive);
  fs::remove(letter);
  fs::create_directory_symlink(drive, letter);
  return letter;
}

std::string WithoutExample(const std::string& output) {
  return output.substr(0, output.find("Examples:\n"));
}

class WindowsTest : public RunTest {
 protected:
  void SetUp() override {
    WriteFile(Src("a.txt"), 6000);
    WriteFile(Src("sub/b.txt"), 6000);
    WriteFile(Src("sub/c.txt"), 3000);
    WriteFile(temp_.path() / "plain-file", 10);
  }
};

TEST_F(WindowsTest, PrintsWhatTheLinuxProgramPrints) {
  struct Case {
    std::vector<std::string> args;  // SRC, DEST, FILE and MISSING stand for this test's paths
    bool freshDestination;
  };
  const Case cases[] = {
      {{}, true},
      {{"-x"}, true},
      {{"-u=4095", "SRC"}, true},
      {{"one", "two", "three"}, true},
      {{"MISSING"}, true},
      {{"FILE"}, true},
      {{"SRC"}, true},
      {{"-b", "-l", "-u=10000", "SRC"}, true},
      {{"-u=5000", "SRC"}, true},
      {{"-u=5000", "-i", "-t=4kb", "SRC", "DEST"}, true},
      {{"SRC", "DEST", "-u=10000", "-l"}, true},
      {{"SRC", "DEST", "-u=10000"}, false},  // every target exists now
  };
  const std::string linuxDest = temp_.str() + "/dest-linux";
  const std::string before = temp_.str() + "/dest-before";
  for (const Case& c : cases) {
    std::vector<std::string> linuxArgs;
    std::vector<std::string> windowsArgs;
    std::string shown;
    for (const std::string& arg : c.args) {
      std::string path = arg;
      if (arg == "SRC") path = src();
      if (arg == "DEST") path = dest();
      if (arg == "FILE") path = temp_.str() + "/plain-file";
      if (arg == "MISSING") path = temp_.str() + "/missing";
      linuxArgs.push_back(path);
      windowsArgs.push_back(path == arg ? arg : Win(path));
      shown += arg + " ";
    }
    SCOPED_TRACE(shown);
    // Both programs start from the same destination: none, or what the last run left there.
    const auto prepare = [&] {
      fs::remove_all(dest());
      if (!c.freshDestination) fs::copy(before, dest(), fs::copy_options::recursive);
    };
    prepare();
    const ToolRun linux = RunQuorvel(linuxArgs);
    fs::remove_all(linuxDest);
    if (fs::exists(dest())) fs::rename(dest(), linuxDest);
    prepare();
    const ToolRun windows = RunWindows(windowsArgs);
    fs::remove_all(before);
    if (fs::exists(linuxDest)) fs::copy(linuxDest, before, fs::copy_options::recursive);

    EXPECT_EQ(AsLinux(windows.output), WithoutExample(linux.output));
    EXPECT_EQ(windows.status, linux.status);
    if (!fs::exists(linuxDest)) continue;
    // The same units, byte for byte.
    const Files files = ListFiles(linuxDest);
    EXPECT_EQ(ListFiles(dest()), files);
    for (const std::string& file : files) {
      EXPECT_EQ(ReadFile(fs::path(dest()) / file), ReadFile(fs::path(linuxDest) / file)) << file;
    }
  }
}

TEST_F(WindowsTest, ResolvesAndRefusesWindowsPaths) {
  const std::string unc = "\\\\server\\share\\folder";
  const std::string drivePath = Win(src()).substr(2);  // "\tmp\...": the current drive's root
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string output;
    int status;
  };
  const Case cases[] = {
      {"relative names, on the current drive and folder",
       {"src", "dest", "-u=dvd"},
       "* Creating units in \"" + Win(dest()) + "\"\n* Scanning \"" + Win(src()) + "\"\n",
       0},
      {"a path from the root of the current drive",
       {drivePath},
       "* Scan only - not creating units\n* Scanning \"" + Win(src()) + "\"\n",
       0},
      {"a UNC source",
       {unc, "dest"},
       "UNC pathnames are not supported for the source folder.\n",
       1},
      {"a UNC destination",
       {"src", unc},
       "UNC pathnames are not supported for destination folder.\n",
       1},
      {"a UNC destination after a UNC source",
       {unc, unc},
       "UNC pathnames are not supported for the source folder.\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun run = RunWindows(c.args, {.workingDir = temp_.path()});
    EXPECT_EQ(run.output.substr(0, kBanner.size() + c.output.size()), kBanner + c.output);
    EXPECT_EQ(run.status, c.status);
    if (c.status == 1) {
      EXPECT_EQ(run.output, kBanner + c.output);
    }
  }
  EXPECT_EQ(ListFiles(dest()),
            (Files{"Unit 01" + src() + "/a.txt", "Unit 01" + src() + "/sub/b.txt",
                   "Unit 01" + src() + "/sub/c.txt"}));
}

TEST_F(WindowsTest, GivesSingleSeparatorsAtADriveRoot) {
  const fs::path drive = temp_.path() / "drive";
  const fs::path letter = MapDriveQ(drive);

  // A drive root as the destination: each unit is "Q:\Unit 01".
  ASSERT_EQ(RunWindows({Win(src()), "Q:\\", "-u=10000"}).status, 0);
  EXPECT_EQ(ReadFile(drive / ("Unit 01" + src() + "/a.txt")), ReadFile(Src("a.txt")));
  const ToolRun again = RunWindows({Win(src()), "Q:\\", "-u=10000"});
  EXPECT_NE(again.output.find("\"Q:\\Unit 01\" is not empty: a unit is never added to\n"),
            std::string::npos)
      << again.output;
  EXPECT_EQ(again.status, 9);

  // A drive root as the source: each file is "Q:\name", in the lines and in the plan file.
  WriteFile(drive / "big.bin", 5000);
  WriteFile(drive / "photos/p.jpg", 100);
  const ToolRun scan = RunWindows({"Q:\\", "-u=4096"});
  EXPECT_NE(scan.output.find("File larger than unit: \"Q:\\big.bin\" (5,000 bytes)\n"),
            std::string::npos)
      << scan.output;
  EXPECT_EQ(scan.status, 6);
  fs::remove_all(drive / "Unit 01");
  const std::string plan = temp_.str() + "/plan.lst";
  ASSERT_EQ(RunWindows({"-l=" + Win(plan), "-z", "Q:\\"}).status, 0);
  const std::string records = ReadFile(plan);
  EXPECT_NE(records.find("\tQ:\\big.bin"), std::string::npos) << records;
  EXPECT_NE(records.find("\tQ:\\photos\\p.jpg"), std::string::npos) << records;
  EXPECT_EQ(records.find("\\\\"), std::string::npos) << records;
  fs::remove(letter);
}

TEST_F(WindowsTest, KeepsNamesBeyondTheAnsiCodePage) {
  const std::string name = "\xD0\xB6\xE2\x82\xAC\xC3\xA9.txt";  // Cyrillic zhe, euro, e acute
  WriteFile(Src(name), 100);
  const ToolRun run = RunWindows({Win(src()), Win(dest())});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ReadFile(fs::path(dest()) / ("Unit 01" + src()) / name), ReadFile(Src(name)));
  EXPECT_NE(ReadFile(QUORVEL_WINDOWS_EXE).find("<activeCodePage"), std::string::npos);
}

// A tree of the test's own, with none of WindowsTest's files.
class WindowsRun : public RunTest {};

// The attributes Windows gives a file, as `attrib` prints them ("A    R" and so on).
std::string Attributes(const std::string& windowsPath) {
  const std::string command = "WINEPREFIX='" QUORVEL_WINEPREFIX
                              "' WINEDEBUG=-all wine cmd /c attrib '" +
                              windowsPath + "' 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char line[512];
  while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) output += line;
  if (pipe != nullptr) pclose(pipe);
  return output.substr(0, output.find(windowsPath));
}

TEST_F(WindowsRun, CopiesNamesThatEndInADotOrASpaceAsThemselves) {
  // Names Linux and NTFS (made through \\?\ paths) hold, which the ANSI calls would strip.
  WriteFile(Src("report"), 100);
  WriteFile(Src("report."), 200);
  WriteFile(Src("report "), 300);
  WriteFile(Src("nul.txt"), 400);
  const ToolRun run = RunWindows({Win(src()), Win(dest())});
  EXPECT_EQ(run.status, 0) << run.output;
  for (const char* name : {"report", "report.", "report ", "nul.txt"}) {
    EXPECT_EQ(ReadFile(fs::path(dest()) / InUnit("Unit 01", name)), ReadFile(Src(name))) << name;
  }
}

TEST_F(WindowsRun, RemovesTheTemporaryWhenTheDiskIsFull) {
  WriteFile(Src("big.bin"), 1 << 20);
  fs::create_directories(dest());
  if (mount("tmpfs", dest().c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "can't mount a small tmpfs here: " << std::strerror(errno);
  }
  const ToolRun run = RunWindows({Win(src()), Win(dest())});
  EXPECT_NE(run.output.find("\nFailed to copy \"" + Win(src()) + "\\big.bin\"\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.status, 9);
  EXPECT_EQ(ListFiles(dest()), Files{});
  umount(dest().c_str());
}

TEST_F(WindowsRun, SkipsAFolderThatLeadsBackUp) {
  WriteFile(Src("data/file"), 100);
  fs::create_directory_symlink(Src(), Src("data/loop"));
  const ToolRun run = RunWindows({Win(src())});
  EXPECT_NE(run.output.find("Skipping \"" + Win(src()) + "\\data\\loop\" (folder loop)\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.status, 0);
}

TEST_F(WindowsRun, WritesTargetsAsLongAsWindowsAllows) {
  // The target's folder leaves room for its 5-character name, not for a longer temporary.
  WriteFile(Src("a.txt"), 100);
  const std::string unitPart = "\\Unit 01" + Win(src()).substr(2) + "\\a.txt";
  const std::size_t room = 259 - Win(temp_.str()).size() - 1 - unitPart.size();
  const std::string destination = temp_.str() + "/" + std::string(room, 'd');
  ASSERT_EQ(Win(destination).size() + unitPart.size(), 259u);
  ToolRun run = RunWindows({Win(src()), Win(destination)});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ListFiles(destination), Files{InUnit("Unit 01", "a.txt")});
  // A path of 152 Cyrillic characters is 304 bytes of UTF-8, but well within 259 characters.
  std::string cyrillic;
  for (int i = 0; i < 152 - static_cast<int>(Win(temp_.str()).size()) - 1; ++i)
    cyrillic += "\xD0\xB6";
  fs::create_directories(temp_.path() / cyrillic);
  WriteFile(temp_.path() / cyrillic / "x", 10);
  run = RunWindows({Win(temp_.str() + "/" + cyrillic)});
  EXPECT_EQ(run.status, 0) << run.output;
}

TEST_F(WindowsRun, KeepsReadOnlyCopiesVisible) {
  WriteFile(Src("fixed.txt"), 100);
  fs::permissions(Src("fixed.txt"), fs::perms(0444));
  const ToolRun run = RunWindows({Win(src()), Win(dest())});
  EXPECT_EQ(run.status, 0) << run.output;
  const std::string attributes =
      Attributes(Win(dest()) + "\\Unit 01" + Win(src()).substr(2) + "\\fixed.txt");
  EXPECT_NE(attributes.find('R'), std::string::npos) << attributes;
  EXPECT_EQ(attributes.find('H'), std::string::npos) << attributes;
}

TEST_F(WindowsRun, ReportsNamesThatDifferOnlyInCaseBeforeCopying) {
  WriteFile(Src("Photo.jpg"), 100);
  WriteFile(Src("photo.jpg"), 100);
  WriteFile(Src("caf\xC3\xA9"), 100);  // café
  WriteFile(Src("CAF\xC3\x89"), 100);  // CAFÉ
  const ToolRun run = RunWindows({Win(src()), Win(dest())});
  const std::string s = Win(src());
  EXPECT_NE(run.output.find("\"" + s + "\\CAF\xC3\x89\" and \"" + s +
                            "\\caf\xC3\xA9\" would be one file on Windows\n\"" + s +
                            "\\Photo.jpg\" and \"" + s +
                            "\\photo.jpg\" would be one file on Windows\n"
                            "Quorvel failed: Names that Windows would make one file\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.status, 9);
  EXPECT_FALSE(fs::exists(dest()));
}

TEST_F(WindowsRun, ListsNamesInTheOrderNtfsKeepsThem) {
  // U+1F600 is a surrogate pair in UTF-16 and sorts before U+FF21 there, after it in UTF-8.
  const std::string emoji = "\xF0\x9F\x98\x80";
  const std::string fullwidthA = "\xEF\xBC\xA1";
  WriteFile(Src(fullwidthA), 10);
  WriteFile(Src(emoji), 10);
  const std::string plan = temp_.str() + "/plan.tsv";
  const ToolRun run = RunWindows({"-l=" + Win(plan), Win(src())});
  EXPECT_EQ(run.status, 0) << run.output;
  const std::string listed = ReadFile(plan);
  EXPECT_LT(listed.find(emoji), listed.find(fullwidthA)) << listed;
}

TEST_F(WindowsRun, ExplainsAQuoteThatCmdLeftInAFolderName) {
  // cmd keeps the closing quote of "D:\my backups\" as part of the argument.
  const ToolRun run = RunWindows({Win(src()) + "\""});
  EXPECT_EQ(run.output, kBanner + "Invalid source folder \"" + Win(src()) + "\"\".\n" +
                            "(a backslash before a closing quote keeps the quote: leave the last "
                            "backslash out)\n");
  EXPECT_EQ(run.status, 1);
}

// Writes `contents` to a new file, or over one.
void WriteText(const fs::path& path, const std::string& contents) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

TEST_F(WindowsRun, VerifiesTheCopyItWroteWhateverItsName) {
  // Names the calls would take for others: a device, or the name without its dot or space.
  const std::vector<std::string> names = {"x",    "x.",   "c.",      "b ",       "CON",
                                          "nul.", "COM1", "aux.txt", "LPT1.log", "Prn.x"};
  for (const std::string& name : names) WriteText(Src(name), "the same contents\n");
  const ToolRun linux = RunQuorvel({"-v", src(), dest()});
  fs::remove_all(dest());
  const ToolRun run = RunWindows({"-v", Win(src()), Win(dest())});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(AsLinux(run.output), WithoutExample(linux.output));
  for (const std::string& name : names) {
    EXPECT_EQ(ReadFile(fs::path(dest()) / InUnit("Unit 01", name)), ReadFile(Src(name))) << name;
  }
  // The copy of "x." spoilt, its size and time kept: -r keeps it, and -v reads that very file.
  const fs::path copy = fs::path(dest()) / InUnit("Unit 01", "x.");
  const auto written = fs::last_write_time(copy);
  WriteText(copy, "the same c0ntents\n");
  fs::last_write_time(copy, written);
  const ToolRun again = RunWindows({"-r", "-v", Win(src()), Win(dest())});
  EXPECT_NE(
      again.output.find("\"" + Win(copy.string()) + "\" differs from its source after writing\n"),
      std::string::npos)
      << again.output;
  EXPECT_EQ(again.status, 9);
}

TEST_F(WindowsRun, TakesAFolderEndingInADotAsItself) {
  WriteFile(Src("photos/a.jpg"), 100);
  WriteFile(Src("photos./b.jpg"), 200);
  const std::string out = temp_.str() + "/out.";
  const std::string plan = temp_.str() + "/plan.";
  const ToolRun run = RunWindows({"-l=" + Win(plan), Win(Src("photos.").string()), Win(out)});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("* Scanning \"" + Win(Src("photos.").string()) + "\"\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(ListFiles(out), Files{"Unit 01" + src() + "/photos./b.jpg"});
  EXPECT_FALSE(fs::exists(temp_.path() / "out"));
  EXPECT_NE(ReadFile(plan).find("photos.\\\\b.jpg"), std::string::npos) << ReadFile(plan);
  EXPECT_FALSE(fs::exists(temp_.path() / "plan"));
}

TEST_F(WindowsRun, RefusesNamesWindowsCantHoldBeforeWritingAnything) {
  WriteFile(Src("CONIN$"), 10);
  WriteFile(Src("line\rfeed"), 10);
  WriteFile(Src("sub/time 10:30"), 10);
  WriteFile(Src("sub/fine.txt"), 10);
  const ToolRun run = RunWindows({Win(src()), Win(dest())});
  const std::string s = Win(src());
  EXPECT_NE(run.output.find("\"" + s + "\\CONIN$\" is a name Windows can't hold\n\"" + s +
                            "\\line\rfeed\" is a name Windows can't hold\n\"" + s +
                            "\\sub\\time 10:30\" is a name Windows can't hold\n"
                            "Quorvel failed: Names that Windows can't hold\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.status, 9);
  EXPECT_FALSE(fs::exists(dest()));
}

TEST_F(WindowsRun, CopiesAndResumesPathsLongerThanMaxPath) {
  // A source folder of more than 300 characters, and a unit that holds it deeper still.
  std::string deep = src();
  while (Win(deep).size() < 320) deep += "/" + std::string(60, 'd');
  WriteFile(deep + "/one.bin", 100000);
  WriteFile(deep + "/two.bin", 3000);
  ToolRun run = RunWindows({"-v", Win(deep), Win(dest())});
  EXPECT_EQ(run.status, 0) << run.output;
  const fs::path unit = fs::path(dest()) / ("Unit 01" + deep);
  EXPECT_EQ(ReadFile(unit / "one.bin"), ReadFile(deep + "/one.bin"));
  EXPECT_EQ(ReadFile(unit / "two.bin"), ReadFile(deep + "/two.bin"));
  // -r lists what the first run made, keeps it, and makes what is missing.
  fs::remove(unit / "two.bin");
  run = RunWindows({"-r", Win(deep), Win(dest())});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ReadFile(unit / "two.bin"), ReadFile(deep + "/two.bin"));
  WriteFile(unit / "stray.bin", 10);
  run = RunWindows({"-r", Win(deep), Win(dest())});
  EXPECT_NE(run.output.find("\\stray.bin\" is not part of this plan\n"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.status, 9);
}

// The text Wine's console wrote to a terminal: it hides the cursor around every character, and
// writes a space as "clear to the end of the line, one column on".
std::string ConsoleText(const std::string& output) {
  std::string text;
  for (std::size_t i = 0; i < output.size();) {
    if (output.compare(i, 6, "\x1b[?25l") == 0 || output.compare(i, 6, "\x1b[?25h") == 0) {
      i += 6;
    } else if (output.compare(i, 7, "\x1b[K\x1b[1C") == 0) {
      text += ' ';
      i += 7;
    } else {
      text += output[i++];
    }
  }
  return text;
}

TEST_F(WindowsRun, ProgressOnAConsoleEndsWithTheBytesCopied) {
  // Wine's own copy call never told its progress: the line said "Copied 0 B".
  WriteFile(Src("large.bin"), 3 << 20);
  WriteFile(Src("small.bin"), 5000);
  const ToolRun run = RunWindows({Win(src()), Win(dest())}, {.terminal = true});
  EXPECT_EQ(run.status, 0) << run.output;
  const std::string text = ConsoleText(run.output);
  EXPECT_NE(text.find("\nCopied 3.2 MB in "), std::string::npos) << text;
}

TEST_F(WindowsRun, NeverWritesThroughALinkInTheDestination) {
  // A unit folder that is a link to an empty folder elsewhere: Wine opens what a link leads to,
  // and only the folder's final path tells it from the folder itself.
  WriteFile(Src("a.txt"), 100);
  const fs::path elsewhere = temp_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(dest());
  fs::create_directory_symlink(elsewhere, fs::path(dest()) / "Unit 01");
  const ToolRun linux = RunQuorvel({src(), dest()});
  const ToolRun run = RunWindows({Win(src()), Win(dest())});
  EXPECT_EQ(AsLinux(run.output), WithoutExample(linux.output));
  EXPECT_EQ(run.status, 9);
  EXPECT_EQ(ListFiles(elsewhere), Files{});
  for (const std::vector<std::string>& switches :
       {std::vector<std::string>{"-r"}, std::vector<std::string>{"-r", "-v"}}) {
    SCOPED_TRACE(switches.back());
    std::vector<std::string> args = switches;
    args.insert(args.end(), {Win(src()), Win(dest())});
    const ToolRun resumed = RunWindows(args);
    EXPECT_NE(resumed.output.find("\"" + Win(dest()) + "\\Unit 01\" is not part of this plan\n"),
              std::string::npos)
        << resumed.output;
    EXPECT_EQ(resumed.status, 9);
    EXPECT_EQ(ListFiles(elsewhere), Files{});
  }
}

TEST_F(WindowsRun, LeavesThePlanFileInsideTheSourceOutOfThePlan) {
  WriteFile(Src("a.txt"), 100);
  WriteFile(Src("b.txt"), 100);
  const ToolRun run = RunWindows({"-l=" + Win(src()) + "\\plan.tsv", Win(src())});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("\" (the plan file)\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\nRedistributed 2 files in 0 folders\n"), std::string::npos)
      << run.output;
  EXPECT_EQ(ListFiles(src()), (Files{"a.txt", "b.txt", "plan.tsv"}));
}

// A file of two names is copied once and linked (CreateHardLinkW), as on Linux; -r keeps the
// link, and -v checks it, by the file's index.
TEST_F(WindowsTest, WritesTheNamesOfOneFileAsLinks) {
  fs::create_hard_link(Src("sub/b.txt"), Src("sub/d.txt"));
  const std::string linuxDest = temp_.str() + "/dest-linux";
  const ToolRun linux = RunQuorvel({"-u=12000", "-v", src(), dest()});
  fs::rename(dest(), linuxDest);
  const ToolRun windows = RunWindows({"-u=12000", "-v", Win(src()), Win(dest())});
  EXPECT_EQ(AsLinux(windows.output), WithoutExample(linux.output));
  ASSERT_EQ(windows.status, 0) << windows.output;
  EXPECT_EQ(ListFiles(dest()), ListFiles(linuxDest));
  const fs::path first = fs::path(dest()) / ("Unit 01" + src() + "/sub/b.txt");
  const fs::path later = fs::path(dest()) / ("Unit 01" + src() + "/sub/d.txt");
  EXPECT_TRUE(fs::equivalent(first, later));
  EXPECT_EQ(fs::hard_link_count(later), 2u);

  fs::remove(later);
  const ToolRun resumed = RunWindows({"-u=12000", "-r", "-v", Win(src()), Win(dest())});
  EXPECT_EQ(resumed.status, 0) << resumed.output;
  EXPECT_TRUE(fs::equivalent(first, later));
}

// Names Windows holds, with spaces, quotes, letters of every width and a folder of folders, in
// the same order on both (NTFS's and bytes'), each last written at a whole second (Windows
// keeps 100 ns, Linux 1 ns).
void WriteManifestTree(const fs::path& root) {
  const char* const names[] = {"plain.txt",         "with space.jpg",
                               "quo'te and ,comma", "z\xc3\xbcrich/\xe6\x97\xa5\xe6\x9c\xac.txt",
                               "deep/er/still.bin", "\xf0\x9f\x98\x80 emoji"};
  int i = 0;
  for (const char* name : names) {
    WriteFile(root / name, 3000 + 1000 * static_cast<std::uint64_t>(i++));
    fs::last_write_time(root / name, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(
                                         std::chrono::seconds(1100000000 + i))));
  }
}

// A catalogue without its opening line, which names the source and when it was written.
std::string Records(const std::string& catalogue) {
  return catalogue.substr(catalogue.find('\n') + 1);
}

TEST_F(WindowsRun, WritesTheManifestTheLinuxProgramWritesAndChecksIt) {
  WriteManifestTree(Src());
  const std::string linuxDest = temp_.str() + "/linux";
  ASSERT_EQ(RunQuorvel({"-m", "-u=12000", src(), linuxDest}).status, 0);
  const ToolRun run = RunWindows({"-m", "-u=12000", Win(src()), Win(dest())});
  ASSERT_EQ(run.status, 0) << run.output;
  // The same units, manifests included, and SHA256SUMS byte for byte; the catalogue's records
  // too, its opening line naming the source as each program sees it.
  const Files files = ListFiles(linuxDest);
  ASSERT_EQ(ListFiles(dest()), files);
  int units = 0;
  for (const std::string& file : files) {
    const std::string name = fs::path(file).filename().string();
    const std::string windows = ReadFile(fs::path(dest()) / file);
    const std::string linux = ReadFile(fs::path(linuxDest) / file);
    if (name == "CATALOGUE.tsv") {
      EXPECT_EQ(Records(windows), Records(linux));
      EXPECT_EQ(windows.find('\r'), std::string::npos);
      EXPECT_NE(windows.find(" units from \"" + Win(src()).substr(0, 2)), std::string::npos)
          << windows;
      ++units;
    } else {
      EXPECT_EQ(windows, linux) << file;
    }
  }
  EXPECT_GE(units, 3);
  // Each program checks the other's units; Windows names a change with its own paths.
  const std::string unit = dest() + "/Unit 01";
  EXPECT_EQ(RunQuorvel({"-c", unit}).status, 0);
  const ToolRun checked = RunWindows({"-c", Win(linuxDest + "/Unit 01")});
  EXPECT_EQ(checked.status, 0) << checked.output;
  EXPECT_NE(checked.output.find("* Checking \"" + Win(linuxDest + "/Unit 01") +
                                "\" against its SHA256SUMS\n"),
            std::string::npos)
      << checked.output;
  const std::string listed = ReadFile(fs::path(unit) / "SHA256SUMS");
  const std::string first = listed.substr(66, listed.find('\n') - 66);
  std::fstream(fs::path(unit) / first, std::ios::in | std::ios::out | std::ios::binary) << "!";
  WriteFile(fs::path(unit) / "added.txt", 10);
  const ToolRun changed = RunWindows({"-c", Win(unit)});
  EXPECT_NE(changed.output.find("\"" + Win(unit + "/" + first) + "\" has changed\n"),
            std::string::npos)
      << changed.output;
  EXPECT_NE(changed.output.find("\"" + Win(unit) + "\\added.txt\" is not listed in SHA256SUMS\n"),
            std::string::npos)
      << changed.output;
  EXPECT_EQ(changed.status, 10);
}

// -v -m and -c read the very file that was written, whose name the calls would take for another
// (a device, or the name without its dot or space): each name holds contents of its own.
TEST_F(WindowsRun, ChecksByDigestTheCopyItWroteWhateverItsName) {
  const std::vector<std::string> names = {"x", "x.", "b ", "CON", "COM1", "aux.txt", "LPT1.log"};
  for (const std::string& name : names) WriteText(Src(name), "the contents of " + name + "\n");
  const ToolRun run = RunWindows({"-m", "-v", Win(src()), Win(dest())});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string unit = dest() + "/Unit 01";
  const ToolRun checked = RunWindows({"-c", Win(unit)});
  EXPECT_EQ(checked.status, 0) << checked.output;
  // The copy of "x." spoilt, its size kept: the check names that file, and no other.
  const fs::path copy = fs::path(dest()) / InUnit("Unit 01", "x.");
  WriteText(copy, "the c0ntents of x.\n");
  const ToolRun changed = RunWindows({"-c", Win(unit)});
  EXPECT_NE(changed.output.find("\"" + Win(copy.string()) + "\" has changed\n"), std::string::npos)
      << changed.output;
  EXPECT_NE(
      changed.output.find(": " + std::to_string(names.size() - 1) + " as written, 1 changed\n"),
      std::string::npos)
      << changed.output;
  EXPECT_EQ(changed.status, 10);
}

TEST_F(WindowsRun, ChecksADriveAndRefusesManifestNamesAtItsRoot) {
  const fs::path drive = temp_.path() / "drive";
  const fs::path letter = MapDriveQ(drive);

  // A unit's contents are the drive's: it checks as the unit does.
  WriteManifestTree(Src());
  ASSERT_EQ(RunQuorvel({"-m", src(), dest()}).status, 0);
  fs::copy(dest() + "/Unit 01", drive, fs::copy_options::recursive);
  const ToolRun checked = RunWindows({"-c", "Q:\\"});
  EXPECT_NE(checked.output.find("* Checking \"Q:\\\" against its SHA256SUMS\n"), std::string::npos)
      << checked.output;
  EXPECT_NE(checked.output.find("Checked 6 files listed in SHA256SUMS: 6 as written\n"),
            std::string::npos)
      << checked.output;
  EXPECT_EQ(checked.status, 0);

  // The drive as a source: its SHA256SUMS would be every unit's own.
  const ToolRun refused = RunWindows({"-m", "Q:\\", Win(temp_.str() + "/units")});
  for (const char* name : {"CATALOGUE.tsv", "SHA256SUMS"}) {
    EXPECT_NE(refused.output.find(std::string(name) +
                                  "\" would take the name of a unit's manifest (-m)\n"),
              std::string::npos)
        << refused.output;
  }
  EXPECT_NE(refused.output.find("Quorvel failed: A source file would take the name of a unit's "
                                "manifest\n"),
            std::string::npos);
  EXPECT_EQ(refused.status, 9);
  EXPECT_FALSE(fs::exists(temp_.str() + "/units"));
  fs::remove(letter);
}

}  // namespace
}  // namespace e2e
