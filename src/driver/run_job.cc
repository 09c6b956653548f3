#include "driver/run_job.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "catalogue/scan.h"
#include "check/check_folder.h"
#include "driver/command_line.h"
#include "job/entries.h"
#include "planner/fit.h"
#include "planner/manifest_plan.h"
#include "planner/plan_listing.h"
#include "planner/unit_order.h"
#include "platform/platform.h"
#include "report/report.h"
#include "writer/copy_units.h"

namespace {

// What a signal that ends the run says it ended: the scan until the units are written, then
// the copy, as an interruption is told where the run ends it itself.
std::atomic<ResultCode> g_endedStage{RESULT_SCAN_ERROR};
std::atomic<bool> g_unitsBegun{false};

void SayInterrupted(const char* signalName) {
  report::SayEnding(signalName, g_endedStage.load(), g_unitsBegun.load());
}

// Fitting leaves every file it was given in a unit; one that isn't would never be copied.
ResultCode CheckEveryFilePlaced(const Catalogue& catalogue) {
  ResultCode result = RESULT_NONE;
  for (const FileEntry* file = catalogue.fileHead; file != nullptr; file = NextFile(file)) {
    if (file->unit == UNIT_UNASSIGNED) {
      report::Tell(report::Event::kNotPlaced, FilePath(*file));
      result = RESULT_INTERNAL_ERROR;
    }
  }
  return result;
}

// Command line and folder validation; 0 to go on with the run, or the exit status to end with.
int PrepareJob(Job* job, int argc, const char* const* argv, bool* showUsage) {
  SetDefaults(&job->settings);
  if (ParseCommandLine(&job->settings, argc, argv) != 0) return 1;
  if (job->settings.source.empty()) {
    *showUsage = true;
    return 0;
  }
  if (CheckSwitchesGoTogether(job->settings) != 0) return 1;
  const int status = ResolveFolders(job);
  return status != 0 ? status : OpenPlanFile(job);
}

// Says what is wrong with the source folder; 0 when it is a folder.
ResultCode CheckSource(const Settings& settings) {
  platform::SystemError error = 0;
  switch (platform::QueryPath(settings.source, &error)) {
    case platform::PathKind::kFolder:
      return RESULT_NONE;
    case platform::PathKind::kMissing:
      report::Tell(report::Event::kSourceMissing, settings.source);
      return RESULT_BAD_SOURCE;
    case platform::PathKind::kFile:
      report::Tell(report::Event::kSourceNotFolder, settings.source);
      return RESULT_BAD_SOURCE;
    case platform::PathKind::kUnreadable:
      if (platform::IsOutOfMemory(error)) return RESULT_OUT_OF_MEMORY;
      break;
  }
  report::TellFailure(report::Event::kSourceUnreadable, settings.source, error);
  return RESULT_BAD_SOURCE;
}

// The plan grouped by unit, for the listing and the copy; a scan-only run without a listing
// does not need it.
ResultCode ShowAndWritePlan(Job* job, UnitOrder* order) {
  const Settings& settings = job->settings;
  if (settings.destination.empty() && !settings.listUnits) return RESULT_NONE;
  const ResultCode result = OrderFilesByUnit(job->catalogue, job->plan, order);
  if (result != RESULT_NONE) return result;
  if (settings.manifest) SettleManifest(settings, &job->catalogue, &job->plan, *order);
  if (settings.listUnits) PrintUnitListing(settings, job->plan, *order);
  if (job->own.planFileKept) return ComparePlanFile(settings, job->plan, *order);
  return job->own.planFile.stream != nullptr
             ? WritePlanFile(settings, job->plan, *order, &job->own.planFile)
             : RESULT_NONE;
}

}  // namespace

ResultCode RunJob(Job* job) {
  if (job == nullptr || job->settings.source.empty()) return RESULT_BAD_PARAMETER;
  const Settings& settings = job->settings;
  ResultCode result = CheckSource(settings);
  if (result != RESULT_NONE) return result;
  if (settings.check) {
    g_endedStage = RESULT_CHECK_UNREADABLE;
    return CheckFolder(settings);
  }
  if (!settings.destination.empty()) {
    report::Tell(report::Event::kCreatingUnits, settings.destination);
  } else {
    report::Tell(report::Event::kScanOnly);
  }
  result = ScanSource(settings, job->own, &job->catalogue);
  if (result != RESULT_NONE) return result;
  result = FitFiles(settings, &job->catalogue, &job->plan);
  if (result != RESULT_NONE) return result;
  result = CheckEveryFilePlaced(job->catalogue);
  if (result != RESULT_NONE) return result;
  UnitOrder order;
  result = ShowAndWritePlan(job, &order);
  if (result != RESULT_NONE) return result;
  g_endedStage = RESULT_COPY_FAILED;
  g_unitsBegun = !settings.destination.empty();
  return CopyUnits(settings, job->catalogue, job->plan, order);
}

void PrintReport(const Job& job, ResultCode result) {
  if (result != RESULT_NONE) {
    report::TellCounts(report::Event::kFailed, result);
    return;
  }
  if (job.settings.check) return;  // its summary is said
  const Catalogue& catalogue = job.catalogue;
  report::TellCounts(report::Event::kSummary, catalogue.fileCount, catalogue.folderCount,
                     job.plan.highestUnit + 1, static_cast<std::int64_t>(job.settings.unitSize));
  if (job.settings.ignoreOversize) {
    report::TellCounts(report::Event::kIgnored, catalogue.oversizeCount);
  }
}

namespace {

// The command line, the run and its report. Returns the exit status.
int RunWithJob(Job* job, int argc, const char* const* argv) {
  // Before the first temporary (the plan file's) can exist.
  platform::CatchEndingSignals();
  platform::SayWhenEnding(SayInterrupted);
  bool showUsage = false;
  int status = PrepareJob(job, argc, argv, &showUsage);
  if (showUsage) {
    PrintUsage();
    return 0;
  }
  if (status == RESULT_OUT_OF_MEMORY) PrintReport(*job, RESULT_OUT_OF_MEMORY);
  if (status != 0) return status;
  const ResultCode result = RunJob(job);
  PrintReport(*job, result);
  return result;
}

// The exit status; output that never reached its file or pipe is a failure of the run, even
// when everything else went well.
int CheckOutput(int status) {
  const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  return ExitStatusOf(status == 0 && !written ? RESULT_OUTPUT_FAILED : status);
}

}  // namespace

int RunQuorvel(int argc, const char* const* argv) {
  platform::PrepareOutput();
  if (AsksForVersion(argc, argv)) {
    PrintVersion();
    return CheckOutput(0);
  }
  PrintBanner();
  Job* job = new (std::nothrow) Job;
  if (job == nullptr) {
    report::TellCounts(report::Event::kFailed, RESULT_OUT_OF_MEMORY);
    return CheckOutput(RESULT_OUT_OF_MEMORY);
  }
  int status = 0;
  try {
    status = RunWithJob(job, argc, argv);
  } catch (const std::bad_alloc&) {
    // Whatever asked for the memory, the run ends with its own result, not a crash.
    PrintReport(*job, RESULT_OUT_OF_MEMORY);
    status = RESULT_OUT_OF_MEMORY;
  }
  DiscardPlanFile(job);
  FreeJob(job);
  delete job;
  return CheckOutput(status);
}
