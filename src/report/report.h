// The one place that speaks. Stages tell what happened (a path, a reason, counts) as a Report;
// the reporter in use turns it into the program's text. The console's reporter owns every
// text, the escaping of paths and the terminal's progress line; a test may put a reporter of
// its own in its place and read what was reported instead of what was printed.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace report {

enum class Event : std::uint8_t {
  // The start, the command line and the end of a run.
  kBanner,
  kVersion,
  kUsage,  // text: the lines of the switches beyond the first ones
  kUnknownSwitch,
  kBadDepth,
  kBadUnitSize,
  kBadClusterSize,
  kSizeApart,  // a size given as an argument of its own
  kUnknownFileSystem,
  kTwoFolders,
  kInvalidSource,
  kInvalidDestination,
  kQuoteInFolder,
  kSourceNotRooted,
  kDestinationNotRooted,
  kDestinationIsSource,
  kNeedsDestination,  // text: the switch
  kNeedsPlanFile,
  kPlanToStandardOutput,
  kCheckAlone,  // text: the switch that -c can't go with, or a folder
  kUseHelp,
  kPlanFileExists,
  kPlanFileNotCreated,
  kSourceMissing,
  kSourceNotFolder,
  kSourceUnreadable,
  kCreatingUnits,
  kScanOnly,
  kNotPlaced,
  kFailed,   // numbers: the result
  kSummary,  // numbers: files, folders, units, unit size
  kIgnored,  // numbers: files left out as too large
  // The scan.
  kScanning,
  kSkippedPlanFile,
  kSkippedNotRegular,
  kSkippedDestination,
  kSkippedLoop,
  kSkippedSystemFolder,
  kEntryUnreadable,
  kInterruptedScanning,
  kFolderNotListed,
  kTooLarge,  // numbers: the file's size
  kFat32HoldsNoLargeFile,
  kMoreTooLarge,  // numbers: the files not named
  kHintIgnore,    // on a terminal only, as every hint
  kManifestNameTaken,
  kNameCollision,
  kUnholdableName,
  // The plan.
  kFitting,  // numbers: the fit mode, the unit size
  // mkfs.fat makes no FAT32 volume of that size (numbers: the unit size, the cluster) because:
  kNoFat32VolumeOfThatCluster,
  kNoFat32VolumeOfSoManyClusters,
  kNoFat32VolumeSoSmall,
  kTooManyUnits,
  kSplitting,
  kPackedFewest,      // numbers: units, 1 with folders kept whole
  kPackedAboveBound,  // numbers: units, the bound, 1 with folders kept whole
  kNoPlanBelow,       // numbers: the bound, above the most units there can be
  kUnitListed,        // numbers: unit index, files, bytes, unit size, 1 for a 4 GiB file in it
  kPlanFileNotWritten,
  kPlanFileDiffers,
  // The copy.
  kUnitsNeeded,
  kUnitNotEmpty,
  kHintResume,
  kUnitNotOurs,
  kDestinationBusy,
  kDestinationNotLocked,
  kMakingUnit,  // numbers: unit index
  kFolderNotCreated,
  kFolderNotPrivate,
  kFolderMetadataFailed,
  kFlushFailed,
  kMetadataLost,
  kCopying,  // numbers: unit index, file number, file count
  kChangedSinceScan,
  kCopyFailed,  // path: the source, other: the target
  kLinkFailed,  // path: the link in the unit, other: the copy it is another name of
  kInterruptedCopying,
  kInterruptedBySignal,  // text: the signal's name
  kResumeHint,           // on a terminal only
  kSucceeded,
  kCopySummary,
  kDiffersFromSource,
  kNotPartOfPlan,
  kNotALink,  // path: a name in a unit, other: the copy it should be another name of
  kNotRemoved,
  kHintSameSwitches,
  kHintPlannedElsewhere,
  kVerifying,  // numbers: unit index, file number, file count
  kDiffersAfterWriting,
  kNotVerified,
  kManifestNotWritten,
  kCopyNotRead,
  kManifestDiffers,
  // A check (-c).
  kCheckingFolder,
  kChecking,  // numbers: file number, file count
  kCheckChanged,
  kCheckNotAFile,
  kCheckMissing,
  kCheckUnreadable,
  kCheckAdded,
  kNoManifest,
  kManifestNotRead,
  kBadChecksumLine,    // numbers: the line
  kPathOutsideFolder,  // numbers: the line
  kPathListedTwice,    // numbers: the line
  kInterruptedChecking,
  kCheckSummary,  // numbers: listed, as written, changed, missing, unreadable, not listed
};

// One thing that happened. Paths are shown escaped on a terminal; `text` is the program's own.
struct Report {
  Event event = Event::kBanner;
  std::string_view path;
  std::string_view other;
  std::string_view text;
  std::array<std::int64_t, 6> numbers{};
  bool withReason = false;  // the system's reason follows on a line of its own
  platform::SystemError error = 0;
};

// The bytes of a copy and of the check of a unit as they go: shared with the threads that do the
// work, read by the progress line.
struct Meter {
  std::uint64_t bytesDue = 0;  // to be copied: the files -r keeps aside
  std::atomic<std::uint64_t> bytesDone{0};
  std::chrono::steady_clock::time_point started;
  std::uint64_t filesDue = 0;   // to be copied or kept
  std::uint64_t keptFiles = 0;  // kept from an earlier run (-r)
  std::uint64_t keptBytes = 0;
  // The check (-v) of the unit being read back.
  std::uint64_t checkDue = 0;
  std::uint64_t checkDone = 0;
  std::chrono::steady_clock::time_point checkStarted;
};

class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void Tell(const Report& report) = 0;
  // On a terminal, shows the progress line again with the bytes done so far.
  virtual void Refresh() = 0;
  // Blanks the progress line, so that the next line starts on a clean one.
  virtual void EndProgressLine() = 0;
  // The bytes the progress line follows from now on; null for none.
  virtual void Follow(const Meter* meter) = 0;
};

// The console's reporter, which the program uses unless told otherwise.
Reporter& Console();

// Says that a signal ends the run, with the closing line of `result`, and sends what was said on
// its way. Safe to call from another thread while the run goes on; nothing is said after it, so
// the program is to end right after.
void SayEnding(const char* signalName, std::int32_t result, bool unitsBegun);

// Makes `reporter` the one in use (null: the console again). Returns the one it replaces.
Reporter* Use(Reporter* reporter);

void Tell(const Report& report);
void Tell(Event event);
void Tell(Event event, std::string_view path);
void Tell(Event event, std::string_view path, std::string_view other);
// With the system's reason for a failed call.
void TellFailure(Event event, std::string_view path, platform::SystemError error);
void TellCounts(Event event, std::int64_t a, std::int64_t b = 0, std::int64_t c = 0,
                std::int64_t d = 0, std::int64_t e = 0, std::int64_t f = 0);
void TellPathCount(Event event, std::string_view path, std::int64_t count);

// Said once a run: the first copy or folder whose permissions, owner or times its file system
// refused, with the reason; later ones go unmentioned.
void MetadataLost(std::string_view path, platform::SystemError error);

void Refresh();
void EndProgressLine();
void Follow(const Meter* meter);

}  // namespace report
