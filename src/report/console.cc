/*
 * Turns each Report of the run into lines on standard output. Tell picks a group handler by where
 * the event falls in the order of Event (command line, run, scan, plan, copy, check), and each
 * handler prints one case per event, passing paths through Shown first. After the handler, Tell
 * adds an indented line with the system's error text when the report carries a reason. Progress
 * and summary lines are handed to the ShowCopying, ShowVerifying, ShowChecking, ShowCopySummary
 * and ShowCheckSummary members. Hints print only when standard output is a terminal. Console gives
 * every caller the same reporter, built on first use and never destroyed.
 */
#include "report/console.h"

#include <cstdio>
#include <iterator>
#include <new>

#include "job/job.h"
#include "job/result.h"
#include "text/escape.h"
#include "text/size_text.h"

namespace report {
namespace {

// The banner line: kBanner prints it with a blank line after it, kVersion without one.
constexpr const char* kBannerLine =
    "Quorvel 1.1 - the Quorvel team          https://quorvel.example.org";

// Indexed by result code: entry i is the text of code i. The order must follow the RESULT_ codes
// exactly, so a new code needs its message inserted at the same place.
constexpr const char* kResultMessages[] = {
    "None",
    "Bad parameter",
    "Bad source folder",
    "Bad destination folder",
    "Error scanning source folder tree",
    "Out of memory",
    "File larger than the destination unit size",
    "Out of units",
    "Internal error",
    "Couldn't copy file",
    "Names that Windows would make one file",
    "A unit folder already holds something",
    "A unit is not as the plan says",
    "A copy differs from its source",
    "Couldn't verify a copy",
    "Couldn't write the plan file",
    "Couldn't flush a unit to its device",
    "Couldn't write the output",
    "The plan file holds another plan",
    "Another run is writing to the destination",
    "A unit folder is another user's",
    "Names that Windows can't hold",
    "A source file would take the name of a unit's manifest",
    "Couldn't write a unit's manifest",
    "Files differ from the manifest",
    "Couldn't check every file the manifest lists",
    "No manifest to check against",
};
// Catches a table whose length differs from the number of codes, but not two messages in swapped
// order.
static_assert(std::size(kResultMessages) == RESULT_CODE_COUNT, "one message per result code");

// Maps a result code to its message. A code outside 0 to RESULT_CODE_COUNT - 1, for example -1 or
// RESULT_CODE_COUNT itself, gets the internal-error message rather than reading outside the table.
const char* ResultMessage(std::int64_t code) {
  if (code < 0 || code >= RESULT_CODE_COUNT) return kResultMessages[RESULT_INTERNAL_ERROR];
  return kResultMessages[code];
}

// Any mode other than FIT_SEQUENTIAL reads "Best fit". FIT_PACKED never gets here, because
// TellPlan prints its own line for it.
const char* FitName(std::int64_t fitMode) {
  return fitMode == FIT_SEQUENTIAL ? "Sequentially" : "Best fit";
}

// The reason shown after a skipped path. kSkippedSystemFolder is the default case, so any other
// event that reaches this, such as a new skip event without its own case, is also reported as a
// system folder.
const char* SkipReason(Event event) {
  switch (event) {
    case Event::kSkippedPlanFile:
      return "the plan file";
    case Event::kSkippedNotRegular:
      return "not a regular file";
    case Event::kSkippedDestination:
      return "the destination folder";
    case Event::kSkippedLoop:
      return "folder loop";
    default:
      return "a system folder that can't be read";
  }
}

// Why no FAT32 volume of the size and cluster asked for exists. kNoFat32VolumeSoSmall is the
// default case.
const char* NoFat32Reason(Event event) {
  switch (event) {
    case Event::kNoFat32VolumeOfThatCluster:
      return "a cluster is a power of two from 512 to 65,536 bytes";
    case Event::kNoFat32VolumeOfSoManyClusters:
      return "more clusters than FAT32 counts (larger ones will do)";
    default:
      return "too small for its tables";
  }
}

// Short name for FormatCount, so that the many printf calls below stay on fewer lines.
std::string Count(std::int64_t value) {
  return FormatCount(value);
}

// Prints the fixed switches, then the further switch lines the caller passes in, then the warning
// about existing files and the platform's usage example.
void PrintUsage(std::string_view switchLines) {
  std::printf(
      "Usage: quorvel [switches] {Source Folder} [Destination Folder]\n"
      "\n"
      "  -s           Fit the units sequentially (default).\n"
      "  -b           Fit the units using a \"best fit\" strategy.\n"
      "  -i           Ignore files that are larger than the unit size.\n"
      "  -u=unitsize  Select the unit size (default 700mb). You can suffix a\n"
      "               number with \"kb\", \"mb\" or \"gb\" to simplify them.\n"
      "  -t=cluster\tSet the target cluster size to use when fitting the units\n"
      "               (default is 0)\n");
  // The view need not end in a null, so %.* prints exactly its size() characters; the same pattern
  // is used wherever report.text is printed.
  std::printf("%.*s", static_cast<int>(switchLines.size()), switchLines.data());
  std::printf(
      "\n"
      "Make sure that your destination folder does not contain any files because\n"
      "Quorvel will not overwrite any existing files, instead it will fail.\n"
      "\n"
      "Examples:\n"
      "%s\n",
      platform::kUsageExample);
}

}  // namespace

Reporter& Console() {
  // Never destroyed: a signal's thread may still be saying why the run ends while the program
  // exits. Made in static storage, so that the first line needs no memory.
  alignas(ConsoleReporter) static unsigned char storage[sizeof(ConsoleReporter)];
  // Built by placement new on the first call; as a function-local static it is made only once even
  // if two threads call at the same time. Whether standard output is a terminal is asked then and
  // kept for the whole run.
  static ConsoleReporter* const console =
      new (storage) ConsoleReporter(platform::StdoutIsTerminal());
  return *console;
}

// On a terminal, the path is passed through EscapedForTerminal before printing; when output goes
// to a file or pipe, the text is written unchanged.
std::string ConsoleReporter::Shown(std::string_view path) const {
  return terminal_ ? EscapedForTerminal(path) : std::string(path);
}

// Depends on the declaration order of Event. Each group ends at the event named in its test
// (kUseHelp, kIgnored, kUnholdableName, kPlanFileDiffers), and the copy group ends just before
// kCheckingFolder. An event declared outside its group's range reaches another handler and falls
// to that handler's default case.
void ConsoleReporter::Tell(const Report& report) {
  if (report.event <= Event::kUseHelp) {
    TellCommandLine(report);
  } else if (report.event <= Event::kIgnored) {
    TellRun(report);
  } else if (report.event <= Event::kUnholdableName) {
    TellScan(report);
  } else if (report.event <= Event::kPlanFileDiffers) {
    TellPlan(report);
  } else if (report.event < Event::kCheckingFolder) {
    TellCopy(report);
  } else {
    TellCheck(report);
  }
  // Printed after whatever the handler wrote, indented twelve spaces to line up with the second
  // lines of messages such as the copy failures.
  if (report.withReason) {
    std::printf("            (%s)\n", platform::ErrorText(report.error).c_str());
  }
}

// The default case of each handler is the last event of its range, named in the comment beside it,
// so that event has no case label of its own.
void ConsoleReporter::TellCommandLine(const Report& report) {
  const std::string path = Shown(report.path);
  switch (report.event) {
    case Event::kBanner:
      std::printf("%s\n\n", kBannerLine);
      break;
    case Event::kVersion:
      std::printf("%s\n", kBannerLine);
      break;
    case Event::kUsage:
      PrintUsage(report.text);
      break;
    // For this event the path field holds the switch that was not understood; it is escaped like
    // any path.
    case Event::kUnknownSwitch:
      std::printf("Don't know what to do with \"%s\".\n\n", path.c_str());
      std::printf("  Use -? for help.\n");
      break;
    case Event::kBadDepth:
      std::printf("Invalid folder depth. Must be 1 or more\n");
      break;
    case Event::kBadUnitSize:
      std::printf("Invalid unit size. Must be at least 4096 bytes\n");
      break;
    case Event::kBadClusterSize:
      std::printf("Invalid cluster size. Must be 0 or more bytes\n");
      break;
    case Event::kSizeApart:
      std::printf("  Write the size right after the switch, as in -u=700mb.\n");
      break;
    case Event::kUnknownFileSystem:
      std::printf("Unknown file system \"%s\": use -f=iso or -f=fat32\n", path.c_str());
      break;
    case Event::kTwoFolders:
      std::printf("Already have two folder names.\n");
      break;
    case Event::kInvalidSource:
      std::printf("Invalid source folder \"%s\".\n", path.c_str());
      break;
    case Event::kInvalidDestination:
      std::printf("Invalid destination folder \"%s\".\n", path.c_str());
      break;
    case Event::kQuoteInFolder:
      std::printf(
          "(a backslash before a closing quote keeps the quote: leave the last backslash out)\n");
      break;
    case Event::kSourceNotRooted:
      std::printf("UNC pathnames are not supported for the source folder.\n");
      break;
    case Event::kDestinationNotRooted:
      std::printf("UNC pathnames are not supported for destination folder.\n");
      break;
    case Event::kDestinationIsSource:
      std::printf("The destination folder can't be the source folder.\n");
      break;
    // report.text names the switch that needs a destination folder.
    case Event::kNeedsDestination:
      std::printf("%.*s needs a destination folder: it works on the units written there.\n",
                  static_cast<int>(report.text.size()), report.text.data());
      break;
    case Event::kNeedsPlanFile:
      std::printf("-z needs -l=FILE: it says how the records of the plan file end.\n");
      break;
    case Event::kPlanToStandardOutput:
      std::printf("-l=- would mix the plan with the program's messages: name a file.\n");
      break;
    case Event::kCheckAlone:
      std::printf("-c checks one folder on its own: it takes no %.*s.\n",
                  static_cast<int>(report.text.size()), report.text.data());
      break;
    default:  // kUseHelp
      std::printf("  Use -? for help.\n");
      break;
  }
}

// Every event from after kUseHelp up to kIgnored lands here; kIgnored is the default.
void ConsoleReporter::TellRun(const Report& report) {
  const std::string path = Shown(report.path);
  const auto& n = report.numbers;
  switch (report.event) {
    case Event::kPlanFileExists:
      std::printf("Plan file \"%s\" already exists.\n", path.c_str());
      break;
    case Event::kPlanFileNotCreated:
      std::printf("Couldn't create plan file \"%s\".\n", path.c_str());
      break;
    case Event::kSourceMissing:
      std::printf("Source folder \"%s\" does not exist\n", path.c_str());
      break;
    case Event::kSourceNotFolder:
      std::printf("Source folder \"%s\" is not a folder\n", path.c_str());
      break;
    case Event::kSourceUnreadable:
      std::printf("Couldn't read source folder \"%s\"\n", path.c_str());
      break;
    case Event::kCreatingUnits:
      std::printf("* Creating units in \"%s\"\n", path.c_str());
      break;
    case Event::kScanOnly:
      std::printf("* Scan only - not creating units\n");
      break;
    case Event::kNotPlaced:
      std::printf("Error! File not allocated to a unit: \"%s\"\n", path.c_str());
      break;
    // n[0] holds a result code, turned into its message by ResultMessage, which also handles
    // out-of-range codes.
    case Event::kFailed:
      std::printf("Quorvel failed: %s\n", ResultMessage(n[0]));
      break;
    // n holds, in order, files, folders, units and the unit size in bytes.
    case Event::kSummary:
      std::printf("\nRedistributed %s files in %s folders\n           to %s units of %s bytes\n",
                  Count(n[0]).c_str(), Count(n[1]).c_str(), Count(n[2]).c_str(),
                  Count(n[3]).c_str());
      break;
    default:  // kIgnored
      // n[0] == 1 picks the singular, for example "Ignored 1 file which was larger than the unit
      // size".
      std::printf("Ignored %s %s larger than the unit size\n", Count(n[0]).c_str(),
                  n[0] == 1 ? "file which was" : "files which were");
      break;
  }
}

void ConsoleReporter::TellScan(const Report& report) {
  const std::string path = Shown(report.path);
  switch (report.event) {
    case Event::kScanning:
      std::printf("* Scanning \"%s\"\n", path.c_str());
      break;
    case Event::kSkippedPlanFile:
    case Event::kSkippedNotRegular:
    case Event::kSkippedDestination:
    case Event::kSkippedLoop:
    case Event::kSkippedSystemFolder:
      std::printf("Skipping \"%s\" (%s)\n", path.c_str(), SkipReason(report.event));
      break;
    case Event::kEntryUnreadable:
      std::printf("Couldn't read \"%s\"\n", path.c_str());
      break;
    case Event::kInterruptedScanning:
      std::printf("Interrupted by the user\n");
      break;
    case Event::kFolderNotListed:
      std::printf("Couldn't list folder \"%s\"\n", path.c_str());
      break;
    case Event::kTooLarge:
      std::printf("File larger than unit: \"%s\" (%s bytes)\n", path.c_str(),
                  Count(report.numbers[0]).c_str());
      break;
    case Event::kFat32HoldsNoLargeFile:
      std::printf("            (FAT32 holds no file of 4 GiB or more)\n");
      break;
    // Hints are printed only on a terminal; when output is captured, they are left out.
    case Event::kHintIgnore:
      if (terminal_) std::printf("-i leaves such files out and plans the others.\n");
      break;
    case Event::kMoreTooLarge:
      std::printf("... and %s more\n", Count(report.numbers[0]).c_str());
      break;
    case Event::kManifestNameTaken:
      std::printf("\"%s\" would take the name of a unit's manifest (-m)\n", path.c_str());
      break;
    case Event::kNameCollision:
      std::printf("\"%s\" and \"%s\" would be one file on Windows\n", path.c_str(),
                  Shown(report.other).c_str());
      break;
    default:  // kUnholdableName
      std::printf("\"%s\" is a name Windows can't hold\n", path.c_str());
      break;
  }
}

void ConsoleReporter::TellPlan(const Report& report) {
  const std::string path = Shown(report.path);
  const auto& n = report.numbers;
  switch (report.event) {
    // n[0] is the fit mode and n[1] the unit size. Packing gets its own wording; every other mode
    // goes through FitName.
    case Event::kFitting:
      if (n[0] == FIT_PACKED) {
        std::printf("* Packing into units of %s bytes\n", Count(n[1]).c_str());
      } else {
        std::printf("* %s distributing to units of %s bytes\n", FitName(n[0]), Count(n[1]).c_str());
      }
      break;
    case Event::kNoFat32VolumeOfThatCluster:
    case Event::kNoFat32VolumeOfSoManyClusters:
    // All three reasons share one line: n[0] is the volume size and n[1] the cluster size, and the
    // reason is chosen by NoFat32Reason from the event.
    case Event::kNoFat32VolumeSoSmall:
      std::printf("* mkfs.fat makes no FAT32 volume of %s bytes with clusters of %s bytes: %s\n",
                  Count(n[0]).c_str(), Count(n[1]).c_str(), NoFat32Reason(report.event));
      break;
    case Event::kTooManyUnits:
      std::printf("The plan needs more than %s units\n", Count(MAX_UNITS).c_str());
      break;
    case Event::kSplitting:
      std::printf("Splitting \"%s\" (larger than a unit)\n", path.c_str());
      break;
    // n[1] is nonzero when folders were kept whole, which adds that phrase to the line.
    case Event::kPackedFewest:
      std::printf("* Packed into %s units: the fewest possible%s\n", Count(n[0]).c_str(),
                  n[1] != 0 ? " with folders kept whole" : "");
      break;
    case Event::kPackedAboveBound:
      std::printf("* Packed into %s units; no plan can use fewer than %s%s\n", Count(n[0]).c_str(),
                  Count(n[1]).c_str(), n[2] != 0 ? " with folders kept whole" : "");
      break;
    case Event::kNoPlanBelow:
      std::printf("No plan can use fewer than %s units\n", Count(n[0]).c_str());
      break;
    // Units are numbered from 1 (n[0] + 1) with at least two digits. n[1] is the file count, n[2]
    // the bytes used, n[3] the unit size, and n[4] is nonzero for a unit holding a large file. For
    // example, 350,000,000 of 700,000,000 bytes prints "50.0% full".
    case Event::kUnitListed:
      // Older systems read no file of 4 GiB or more from an ISO 9660 image (level 3).
      std::printf("Unit %02d: %s %s, %s bytes, %.1f%% full%s\n", static_cast<int>(n[0] + 1),
                  Count(n[1]).c_str(), n[1] == 1 ? "file" : "files", Count(n[2]).c_str(),
                  static_cast<double>(static_cast<std::uint64_t>(n[2])) * 100.0 /
                      static_cast<double>(static_cast<std::uint64_t>(n[3])),
                  n[4] != 0 ? " (ISO level 3: holds a file of 4 GiB or more)" : "");
      break;
    case Event::kPlanFileNotWritten:
      std::printf("Couldn't write plan file \"%s\"\n", path.c_str());
      break;
    default:  // kPlanFileDiffers
      std::printf("Plan file \"%s\" already exists and holds another plan than this run's.\n",
                  path.c_str());
      break;
  }
}

// Every event after kPlanFileDiffers and before kCheckingFolder lands here; kNotVerified is the
// default.
void ConsoleReporter::TellCopy(const Report& report) {
  const std::string path = Shown(report.path);
  switch (report.event) {
    case Event::kUnitsNeeded:
      std::printf("* Source folder will be redistributed to %s units\n",
                  Count(report.numbers[0]).c_str());
      break;
    case Event::kUnitNotEmpty:
      std::printf("\"%s\" is not empty: a unit is never added to\n", path.c_str());
      break;
    case Event::kHintResume:
      if (terminal_) {
        std::printf("Give the same command with -r to finish a run that was interrupted.\n");
      }
      break;
    case Event::kUnitNotOurs:
      std::printf(
          "\"%s\" belongs to another user or others may write in it: a unit is never made in it\n",
          path.c_str());
      break;
    case Event::kDestinationBusy:
      std::printf("Another Quorvel run is writing to \"%s\"\n", path.c_str());
      break;
    case Event::kDestinationNotLocked:
      std::printf("Couldn't lock \"%s\" against other runs\n", path.c_str());
      break;
    case Event::kMakingUnit:
      // numbers[0] counts units from 0, so it is shown plus one to match the unit lines of the
      // plan.
      std::printf("* Making folders and copying files for unit %s\n",
                  Count(report.numbers[0] + 1).c_str());
      break;
    case Event::kFolderNotCreated:
      std::printf("Couldn't create folder \"%s\"\n", path.c_str());
      break;
    case Event::kFolderNotPrivate:
      std::printf("Couldn't make folder private \"%s\"\n", path.c_str());
      break;
    case Event::kFolderMetadataFailed:
      std::printf("Couldn't give its source's permissions to folder \"%s\"\n", path.c_str());
      break;
    case Event::kFlushFailed:
      // The leading newline, used by several failures during copying, puts the message on its own
      // line after the copying progress that came before it.
      std::printf("\nCouldn't flush \"%s\" to its device\n", path.c_str());
      break;
    case Event::kMetadataLost:
      std::printf("Permissions or times were not kept on \"%s\"\n", path.c_str());
      break;
    case Event::kCopying:
      ShowCopying(report);
      break;
    case Event::kChangedSinceScan:
      std::printf("\"%s\" changed since the scan\n", path.c_str());
      break;
    case Event::kCopyFailed:
      std::printf("\nFailed to copy \"%s\"\n            to \"%s\"\n", path.c_str(),
                  Shown(report.other).c_str());
      break;
    case Event::kLinkFailed:
      std::printf("\nFailed to link \"%s\"\n            to \"%s\"\n", path.c_str(),
                  Shown(report.other).c_str());
      break;
    case Event::kInterruptedCopying:
      std::printf("\nInterrupted by the user\n");
      break;
    // report.text names the signal. SIGINT reads as the user's interrupt; any other name is
    // printed as given, for example "Interrupted by SIGTERM".
    case Event::kInterruptedBySignal:
      if (report.text == "SIGINT") {
        std::printf("\nInterrupted by the user\n");
      } else {
        std::printf("\nInterrupted by %.*s\n", static_cast<int>(report.text.size()),
                    report.text.data());
      }
      break;
    case Event::kResumeHint:
      if (terminal_) {
        std::printf("Give the same command with -r to finish the units it began.\n");
      }
      break;
    case Event::kSucceeded:
      std::printf("* Successfully redistributed files              \n");
      break;
    case Event::kCopySummary:
      ShowCopySummary();
      break;
    case Event::kDiffersFromSource:
      std::printf("\"%s\" differs from its source\n", path.c_str());
      break;
    case Event::kNotPartOfPlan:
      std::printf("\"%s\" is not part of this plan\n", path.c_str());
      break;
    case Event::kNotALink:
      std::printf("\"%s\" is not a link of \"%s\"\n", path.c_str(), Shown(report.other).c_str());
      break;
    case Event::kNotRemoved:
      std::printf("Couldn't remove \"%s\"\n", path.c_str());
      break;
    case Event::kHintSameSwitches:
      if (terminal_) {
        std::printf(
            "-r finishes what a run of the same plan began: give it the source, "
            "destination and switches of that run.\n");
      }
      break;
    case Event::kHintPlannedElsewhere:
      if (terminal_) {
        std::printf(
            "Some of those files lie in other units than this plan puts them: the unit "
            "size, cluster, -f, -k or the way of fitting was another.\n");
      }
      break;
    case Event::kVerifying:
      ShowVerifying(report);
      break;
    case Event::kDiffersAfterWriting:
      std::printf("\"%s\" differs from its source after writing\n", path.c_str());
      break;
    case Event::kManifestNotWritten:
      std::printf("\nCouldn't write \"%s\"\n", path.c_str());
      break;
    case Event::kCopyNotRead:
      std::printf("\nCouldn't read \"%s\"\n", path.c_str());
      break;
    case Event::kManifestDiffers:
      std::printf("\"%s\" is not the manifest of this plan's unit\n", path.c_str());
      break;
    default:  // kNotVerified
      std::printf("\nCouldn't verify \"%s\"\n", path.c_str());
      break;
  }
}

// Every event from kCheckingFolder on lands here. Its default is kCheckSummary, so any event
// declared after it is printed as a summary.
void ConsoleReporter::TellCheck(const Report& report) {
  const std::string path = Shown(report.path);
  const auto& n = report.numbers;
  switch (report.event) {
    case Event::kCheckingFolder:
      std::printf("* Checking \"%s\" against its SHA256SUMS\n", path.c_str());
      break;
    case Event::kChecking:
      ShowChecking(report);
      break;
    case Event::kCheckChanged:
      std::printf("\"%s\" has changed\n", path.c_str());
      break;
    case Event::kCheckNotAFile:
      std::printf("\"%s\" is no longer a file\n", path.c_str());
      break;
    case Event::kCheckMissing:
      std::printf("\"%s\" is missing\n", path.c_str());
      break;
    case Event::kCheckUnreadable:
      std::printf("Couldn't read \"%s\"\n", path.c_str());
      break;
    case Event::kCheckAdded:
      std::printf("\"%s\" is not listed in SHA256SUMS\n", path.c_str());
      break;
    case Event::kNoManifest:
      std::printf("\"%s\" holds no SHA256SUMS to check it against\n", path.c_str());
      break;
    case Event::kManifestNotRead:
      std::printf("Couldn't read \"%s\"\n", path.c_str());
      break;
    // n[0] is the line number in the manifest where the problem was found.
    case Event::kBadChecksumLine:
      std::printf("\"%s\", line %s: not a line of sha256sum's format\n", path.c_str(),
                  Count(n[0]).c_str());
      break;
    case Event::kPathOutsideFolder:
      std::printf("\"%s\", line %s: a path that leads out of the folder\n", path.c_str(),
                  Count(n[0]).c_str());
      break;
    case Event::kPathListedTwice:
      std::printf("\"%s\", line %s: a path listed twice\n", path.c_str(), Count(n[0]).c_str());
      break;
    case Event::kInterruptedChecking:
      std::printf("\nInterrupted by the user\n");
      break;
    default:  // kCheckSummary
      ShowCheckSummary(report);
      break;
  }
}

// n[0] counts the files listed, n[1] those that match, n[2] to n[4] those changed, missing or
// unreadable, and n[5] the files present but not listed. Zero counts are left out: n = {10, 8, 1,
// 0, 1, 2} prints "Checked 10 files listed in SHA256SUMS: 8 as written, 1 changed, 1 unreadable; 2
// files not listed".
void ConsoleReporter::ShowCheckSummary(const Report& report) {
  const auto& n = report.numbers;
  std::string line = "Checked " + Count(n[0]) + (n[0] == 1 ? " file" : " files") +
                     " listed in SHA256SUMS: " + Count(n[1]) + " as written";
  // kinds[i] names the count in n[2 + i], so the two must stay in the same order.
  const char* const kinds[] = {"changed", "missing", "unreadable"};
  for (std::size_t i = 0; i < 3; ++i) {
    if (n[2 + i] != 0) line += ", " + Count(n[2 + i]) + " " + kinds[i];
  }
  if (n[5] != 0) line += "; " + Count(n[5]) + (n[5] == 1 ? " file" : " files") + " not listed";
  std::printf("%s\n", line.c_str());
}

}  // namespace report
