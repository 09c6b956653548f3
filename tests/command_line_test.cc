/*
 * Checks ParseCommandLine and PrintUsage in-process. Each case prepends a program name, starts
 * from SetDefaults and parses, then compares the status, the Settings and the events a
 * RecordingReporter took down. Accepted cases must return 0 and report nothing. Refused ones must
 * return 1 and report exactly the listed events, in order. PrintUsage is checked against
 * SwitchRules, so a switch added to the rules without a usage line fails here.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_reporter.h"

namespace {

using report::Event;

// One parse's outcome: the returned status, the events reported during it in order, and the
// settings the parse left on top of the defaults.
struct Parsed {
  int status;
  std::vector<testing_report::Recorded> told;
  Settings job;
};

// Builds argv as the program would see it, so args[0] is never taken as a switch or a folder. The
// reporter lives across ParseCommandLine, and its records are copied out before it is destroyed.
Parsed Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "quorvel");
  Parsed parsed{0, {}, Settings{}};
  SetDefaults(&parsed.job);
  testing_report::RecordingReporter reporter;
  parsed.status = ParseCommandLine(&parsed.job, static_cast<int>(args.size()), args.data());
  parsed.told = reporter.recorded;
  return parsed;
}

// With no arguments nothing changes. fitMode 1 is what -s sets, and 734003200 is 700 × 1,048,576,
// where 1,048,576 is what -U=1MB gives.
TEST(ParseCommandLine, StartsFromTheDefaults) {
  const Parsed parsed = Parse({});
  EXPECT_EQ(parsed.status, 0);
  EXPECT_EQ(parsed.job.fitMode, 1);
  EXPECT_EQ(parsed.job.unitSize, 734003200u);
  EXPECT_EQ(parsed.job.clusterSize, 0u);
  EXPECT_FALSE(parsed.job.ignoreOversize);
  EXPECT_EQ(parsed.job.source, "");
  EXPECT_EQ(parsed.job.destination, "");
}

// Each case starts afresh from the defaults. The later of two switches wins: -b then -s gives
// fitMode 1. Letters and suffixes are taken in either case, '=' is optional (-u4096, -T0), and the
// help switches leave every setting as it was.
TEST(ParseCommandLine, AppliesSwitchesLeftToRight) {
  const struct {
    std::vector<const char*> args;
    int fitMode;
    std::uint64_t unitSize;
    std::uint64_t clusterSize;
    bool ignoreOversize;
  } cases[] = {
      {{"-b"}, 0, 734003200, 0, false},         {{"-B"}, 0, 734003200, 0, false},
      {{"-best"}, 0, 734003200, 0, false},      {{"-b", "-s"}, 1, 734003200, 0, false},
      {{"-i"}, 1, 734003200, 0, true},          {{"-?"}, 1, 734003200, 0, false},
      {{"-h"}, 1, 734003200, 0, false},         {{"-H"}, 1, 734003200, 0, false},
      {{"--help"}, 1, 734003200, 0, false},     {{"-U=1MB"}, 1, 1048576, 0, false},
      {{"-u4096"}, 1, 4096, 0, false},          {{"-u=4kb"}, 1, 4096, 0, false},
      {{"-u=dvd"}, 1, 4508876800, 0, false},    {{"-u=700mb", "-u=cd"}, 1, 734003200, 0, false},
      {{"-t=4kb"}, 1, 734003200, 4096, false},  {{"-T0"}, 1, 734003200, 0, false},
      {{"-t=32k"}, 1, 734003200, 32768, false}, {{"-t=floppy"}, 1, 734003200, 1457152, false},
  };
  for (const auto& c : cases) {
    const Parsed parsed = Parse(c.args);
    EXPECT_EQ(parsed.status, 0) << c.args[0];
    EXPECT_TRUE(parsed.told.empty()) << c.args[0];
    EXPECT_EQ(parsed.job.fitMode, c.fitMode) << c.args[0];
    EXPECT_EQ(parsed.job.unitSize, c.unitSize) << c.args[0];
    EXPECT_EQ(parsed.job.clusterSize, c.clusterSize) << c.args[0];
    EXPECT_EQ(parsed.job.ignoreOversize, c.ignoreOversize) << c.args[0];
  }
}

// -f sets the cluster to its file system's block unless a nonzero -t is given, in either order. So
// -t=0 before -f=iso still gives 2048, while -t=16k after -f=Fat32 gives 16384.
TEST(ParseCommandLine, TakesTheFileSystemAndItsBlockAsTheCluster) {
  const struct {
    std::vector<const char*> args;
    FileSystem fileSystem;
    std::uint64_t clusterSize;
  } cases[] = {
      {{}, FileSystem::kNone, 0},
      {{"-f=iso"}, FileSystem::kIso, 2048},
      {{"-F=ISO"}, FileSystem::kIso, 2048},
      {{"-fiso", "-t=4kb"}, FileSystem::kIso, 4096},
      {{"-t=0", "-f=iso"}, FileSystem::kIso, 2048},
      {{"-f=fat32"}, FileSystem::kFat32, 32768},
      {{"-f=Fat32", "-t=16k"}, FileSystem::kFat32, 16384},
      {{"-f=fat32", "-t=0"}, FileSystem::kFat32, 32768},
  };
  for (const auto& c : cases) {
    const Parsed parsed = Parse(c.args);
    EXPECT_EQ(parsed.status, 0);
    EXPECT_EQ(parsed.job.fileSystem, c.fileSystem);
    EXPECT_EQ(parsed.job.clusterSize, c.clusterSize);
  }
}

// A folder name alone lists nothing. -l=FILE takes everything after the first '=', so -l==x names
// the file "=x".
TEST(ParseCommandLine, ListsThePlanOnlyWhenAsked) {
  const struct {
    std::vector<const char*> args;
    bool listUnits;
    const char* planPath;
  } cases[] = {
      {{"src"}, false, ""},    {{"-l"}, true, ""},
      {{"-L"}, true, ""},      {{"-l=plan.tsv"}, true, "plan.tsv"},
      {{"-l==x"}, true, "=x"},
  };
  for (const auto& c : cases) {
    const Parsed parsed = Parse(c.args);
    EXPECT_EQ(parsed.status, 0);
    EXPECT_EQ(parsed.job.listUnits, c.listUnits);
    EXPECT_EQ(parsed.job.planPath, c.planPath);
  }
}

// The first folder name is the source and the second the destination, whatever switches come
// between. Empty arguments are skipped, and names are kept as written, not resolved.
TEST(ParseCommandLine, TakesFolderNamesInOrder) {
  const struct {
    std::vector<const char*> args;
    const char* source;
    const char* destination;
  } cases[] = {
      {{"src"}, "src", ""},
      {{"src", "dest"}, "src", "dest"},
      {{"-b", "src", "-i", "dest"}, "src", "dest"},
      {{"", "src"}, "src", ""},
      {{"src", "", "dest"}, "src", "dest"},
      {{"/home/me/photos"}, "/home/me/photos", ""},
  };
  for (const auto& c : cases) {
    const Parsed parsed = Parse(c.args);
    EXPECT_EQ(parsed.status, 0);
    EXPECT_EQ(parsed.job.source, c.source);
    EXPECT_EQ(parsed.job.destination, c.destination);
  }
}

// A switch passes if its letter starts a line as "  -x" or follows ", -" as in "-?, -h". The fixed
// words check text that no SwitchRule covers.
TEST(PrintUsage, ListsEverySwitchTheCommandLineTakes) {
  testing::internal::CaptureStdout();
  PrintUsage();
  const std::string usage = testing::internal::GetCapturedStdout();
  for (const SwitchRule& rule : SwitchRules()) {
    const std::string spelled = std::string("  -") + rule.letter;
    EXPECT_TRUE(usage.find("\n" + spelled) != std::string::npos ||
                usage.find(", -" + std::string(1, rule.letter)) != std::string::npos)
        << "-" << rule.letter << " is missing from:\n"
        << usage;
  }
  for (const char* word : {"--version", "  --  ", "cd80", "bd128"}) {
    EXPECT_NE(usage.find(word), std::string::npos) << word;
  }
}

// Here -u=1 followed by -u=700mb or -x reports one event, so nothing after the first refusal is
// read. A bare -u or -t adds kSizeApart, even when its value is the next argument; an empty or bad
// value after '=' does not. Once two folders are held, even an empty name is refused.
TEST(ParseCommandLine, RefusesTheFirstBadArgumentAndReadsNoFurther) {
  // What is told, and the argument it names where it names one.
  struct Told {
    Event event;
    std::string path;
  };
  // These events carry no argument. kUnknownSwitch names the refused argument, and
  // kUnknownFileSystem names the value, which is empty for a bare -f.
  const Told tooSmall{Event::kBadUnitSize, ""};
  const Told threeFolders{Event::kTwoFolders, ""};
  const Told badCluster{Event::kBadClusterSize, ""};
  const Told sizeHint{Event::kSizeApart, ""};
  const struct {
    std::vector<const char*> args;
    std::vector<Told> told;
  } cases[] = {
      {{"-x"}, {{Event::kUnknownSwitch, "-x"}}},
      {{"-"}, {{Event::kUnknownSwitch, "-"}}},
      {{"--helpme"}, {{Event::kUnknownSwitch, "--helpme"}}},
      {{"--version"}, {{Event::kUnknownSwitch, "--version"}}},
      {{"-lx"}, {{Event::kUnknownSwitch, "-lx"}}},
      {{"-l="}, {{Event::kUnknownSwitch, "-l="}}},
      {{"-lplan.tsv"}, {{Event::kUnknownSwitch, "-lplan.tsv"}}},
      {{"-\xe9"}, {{Event::kUnknownSwitch, "-\xe9"}}},
      {{"-u=4095"}, {tooSmall}},
      {{"-u"}, {tooSmall, sizeHint}},
      {{"-u", "700mb"}, {tooSmall, sizeHint}},
      {{"-u=-5"}, {tooSmall}},
      {{"-u=-1e30"}, {tooSmall}},
      {{"-u=1", "-u=700mb"}, {tooSmall}},
      {{"-u=1", "-x"}, {tooSmall}},
      {{"-f"}, {{Event::kUnknownFileSystem, ""}}},
      {{"-f=udf"}, {{Event::kUnknownFileSystem, "udf"}}},
      {{"-t"}, {badCluster, sizeHint}},
      {{"-t", "2kb"}, {badCluster, sizeHint}},
      {{"-t="}, {badCluster}},
      {{"-t=abc"}, {badCluster}},
      {{"-t=-1"}, {badCluster}},
      {{"-T=-0.5kb", "-x"}, {badCluster}},
      {{"one", "two", "three"}, {threeFolders}},
      {{"one", "two", ""}, {threeFolders}},
      {{"one", "two", "three", "-x"}, {threeFolders}},
  };
  for (const auto& c : cases) {
    const Parsed parsed = Parse(c.args);
    EXPECT_EQ(parsed.status, 1) << c.args[0];
    // ASSERT ends this case on a count mismatch, which keeps the indexed comparisons below in
    // range.
    ASSERT_EQ(parsed.told.size(), c.told.size()) << c.args[0];
    for (std::size_t i = 0; i < c.told.size(); ++i) {
      EXPECT_EQ(parsed.told[i].event, c.told[i].event) << c.args[0];
      EXPECT_EQ(parsed.told[i].path, c.told[i].path) << c.args[0];
    }
  }
}

}  // namespace
