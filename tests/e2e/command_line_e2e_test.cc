// The program's start: banner, usage, command-line errors and the folders it resolves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_tool.h"

namespace {
namespace fs = std::filesystem;
using e2e::kBanner;
using e2e::RunQuorvel;

// The whole usage text, compared byte for byte after the banner. Any change to PrintUsage's
// wording, spacing or tabs must be made here too.
const std::string kUsage =
    "Usage: quorvel [switches] {Source Folder} [Destination Folder]\n"
    "\n"
    "  -s           Fit the units sequentially (default).\n"
    "  -b           Fit the units using a \"best fit\" strategy.\n"
    "  -i           Ignore files that are larger than the unit size.\n"
    "  -u=unitsize  Select the unit size (default 700mb). You can suffix a\n"
    "               number with \"kb\", \"mb\" or \"gb\" to simplify them.\n"
    "  -t=cluster\tSet the target cluster size to use when fitting the units\n"
    "               (default is 0)\n"
    "  -p           Pack into the fewest units: the largest first, then searching.\n"
    "  -k=depth     Keep each folder that deep below the source whole in one unit.\n"
    "  -f=format    Count the file system the units become: iso (an ISO 9660\n"
    "               image with Rock Ridge and Joliet, -t 2kb) or fat32 (-t 32kb).\n"
    "  -l           List the plan: files, bytes and fullness of each unit.\n"
    "  -l=FILE      Also write the plan to FILE: unit, size and path per file.\n"
    "  -z           End each record of the plan file with NUL, paths raw.\n"
    "  -r           Resume: finish the units an earlier run of this plan began.\n"
    "  -v           Verify: read every copy back from its device and compare.\n"
    "  -m           Manifest: SHA256SUMS and CATALOGUE.tsv at the root of every unit.\n"
    "  -c FOLDER    Check a unit or a disc against its SHA256SUMS, without the source.\n"
    "  -?, -h       Print this text.  --version prints the version.\n"
    "  --           Take every argument after it as a folder name.\n"
    "  Sizes: a number with kb, mb or gb; or cd, dvd, floppy, or, exact to the\n"
    "  sector, cd74, cd80, dvd5, dvd9, bd25, bd50, bd100 or bd128.\n"
    "\n"
    "Make sure that your destination folder does not contain any files because\n"
    "Quorvel will not overwrite any existing files, instead it will fail.\n"
    "\n"
    "Examples:\n"
    "  quorvel \"/home/me/my backups\" \"/home/me/to cut\" -b -u=650mb -t=4kb\n";

// Without a source folder the run prints the usage and exits with 0, even after switches. An empty
// argument is not taken as a source.
TEST(CommandLine, PrintsUsageWhenNoSourceIsGiven) {
  const std::vector<std::vector<std::string>> cases = {{}, {"-?"}, {"-b", "-u=dvd", "-i"}, {""}};
  for (const auto& args : cases) {
    const e2e::ToolRun run = RunQuorvel(args);
    EXPECT_EQ(run.output, kBanner + kUsage);
    EXPECT_EQ(run.status, 0);
  }
}

// help closes the quoted argument a message names and then adds the hint; kUseHelp follows
// messages that end their own line. -V is answered as -v, and -c=other after a folder counts as a
// second folder name. -c refuses a second folder, -m and -v.
TEST(CommandLine, RefusesBadArgumentsWithStatusOne) {
  const std::string help = "\".\n\n  Use -? for help.\n";
  const std::string kUseHelp = "  Use -? for help.\n";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-x"}, "Don't know what to do with \"-x" + help},
      {{"src", "-"}, "Don't know what to do with \"-" + help},
      {{"-u=4095", "src"}, "Invalid unit size. Must be at least 4096 bytes\n"},
      {{"-u=-5", "src"}, "Invalid unit size. Must be at least 4096 bytes\n"},
      {{"one", "two", "three"}, "Already have two folder names.\n"},
      {{"-r", "src"},
       "-r needs a destination folder: it works on the units written there.\n" + kUseHelp},
      {{"src", "-V"},
       "-v needs a destination folder: it works on the units written there.\n" + kUseHelp},
      {{"-z", "src", "dest"},
       "-z needs -l=FILE: it says how the records of the plan file end.\n" + kUseHelp},
      {{"-l=-", "src"},
       "-l=- would mix the plan with the program's messages: name a file.\n" + kUseHelp},
      {{"-c", "unit", "dest"},
       "-c checks one folder on its own: it takes no second folder.\n" + kUseHelp},
      {{"-c=unit", "-m"}, "-c checks one folder on its own: it takes no -m.\n" + kUseHelp},
      {{"-C", "unit", "-v"}, "-c checks one folder on its own: it takes no -v.\n" + kUseHelp},
      {{"unit", "-c=other"}, "Already have two folder names.\n"},
      {{"-cx", "unit"}, "Don't know what to do with \"-cx" + help},
  };
  // Each refusal prints only the banner and its message, with no scan output, and exits with 1.
  for (const auto& c : cases) {
    const e2e::ToolRun run = RunQuorvel(c.args);
    EXPECT_EQ(run.output, kBanner + c.message);
    EXPECT_EQ(run.status, 1);
  }
}

// Names are resolved against the working directory. A trailing slash, '.', '..' and doubled
// slashes go, and an absolute name through '..' reaches the same folder. Only the output before
// the fit line is compared, as that part shows the resolved source and says nothing is written
// without a destination.
TEST(CommandLine, ResolvesFoldersAgainstTheCurrentDirectory) {
  e2e::TempDir temp;
  fs::create_directories(temp.path() / "photos" / "2004");
  const std::string root = temp.str();
  const struct {
    std::vector<std::string> args;
    std::string source;
  } cases[] = {
      {{"photos"}, root + "/photos"},
      {{"photos/"}, root + "/photos"},
      {{"./photos/2004/.."}, root + "/photos"},
      {{"photos//2004"}, root + "/photos/2004"},
      {{root + "/../" + temp.path().filename().string() + "/photos"}, root + "/photos"},
  };
  for (const auto& c : cases) {
    const e2e::ToolRun run = RunQuorvel(c.args, {.workingDir = temp.path()});
    EXPECT_EQ(run.output.substr(0, run.output.find("* Sequentially")),
              kBanner + "* Scan only - not creating units\n* Scanning \"" + c.source + "\"\n");
    EXPECT_EQ(run.status, 0);
  }
  // A relative destination with a trailing slash is resolved the same way. photos holds only the
  // empty folder 2004, so the run copies 0 files into a single unit of 4,096 bytes.
  const e2e::ToolRun run =
      RunQuorvel({"-u=4kb", "photos", "out/units/"}, {.workingDir = temp.path()});
  EXPECT_EQ(run.output, kBanner + "* Creating units in \"" + root + "/out/units\"\n" +
                            "* Scanning \"" + root + "/photos\"\n" +
                            "* Sequentially distributing to units of 4,096 bytes\n" +
                            "* Source folder will be redistributed to 1 units\n" +
                            "* Making folders and copying files for unit 1\n" +
                            "* Successfully redistributed files              \n" +
                            "\nRedistributed 0 files in 1 folders\n"
                            "           to 1 units of 4,096 bytes\n");
}

// After --, names that start with a dash are folders: -photos is the source and --version the
// destination, not the version switch.
TEST(CommandLine, TakesEveryArgumentAfterTwoDashesAsAFolder) {
  e2e::TempDir temp;
  fs::create_directories(temp.path() / "-photos");
  const e2e::ToolRun run =
      RunQuorvel({"-u=4kb", "--", "-photos", "--version"}, {.workingDir = temp.path()});
  EXPECT_EQ(run.output.substr(0, run.output.find("* Sequentially")),
            kBanner + "* Creating units in \"" + temp.str() + "/--version\"\n* Scanning \"" +
                temp.str() + "/-photos\"\n");
  EXPECT_EQ(run.status, 0);
}

// The working directory is removed before the run, so a relative name can't be resolved. The run
// exits with 1 and names the folder as given.
TEST(CommandLine, RefusesAFolderThatCannotBeResolved) {
  e2e::TempDir temp;
  const fs::path gone = temp.path() / "gone";
  fs::create_directory(gone);
  const e2e::RunOptions fromRemovedDir{.workingDir = gone, .removeWorkingDir = true};
  e2e::ToolRun run = RunQuorvel({"photos"}, fromRemovedDir);
  EXPECT_EQ(run.output, kBanner + "Invalid source folder \"photos\".\n");
  EXPECT_EQ(run.status, 1);

  // The previous run removed gone, so it is made again. The absolute source resolves, and only the
  // relative destination is refused.
  fs::create_directory(gone);
  run = RunQuorvel({temp.str(), "units"}, fromRemovedDir);
  EXPECT_EQ(run.output, kBanner + "Invalid destination folder \"units\".\n");
  EXPECT_EQ(run.status, 1);
}

}  // namespace
