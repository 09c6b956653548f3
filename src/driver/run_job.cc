#include "driver/run_job.h"

#include <cstdio>
#include <new>

#include "catalogue/scan.h"
#include "driver/command_line.h"
#include "planner/fit.h"
#include "planner/plan_listing.h"
#include "planner/unit_order.h"
#include "platform/platform.h"
#include "text/escape.h"
#include "text/reason.h"
#include "text/size_text.h"
#include "writer/copy_units.h"

namespace {

ResultCode VerifyPlan(const Job& job) {
  ResultCode result = RESULT_NONE;
  for (const FileEntry* file = job.fileHead; file != nullptr; file = file->next) {
    if (file->unit == UNIT_UNASSIGNED) {
      std::printf("Error! File not allocated to a unit: \"%s\"\n", Shown(FilePath(*file)).c_str());
      result = RESULT_INTERNAL_ERROR;
    }
  }
  return result;
}

// Command line and folder validation; 0 to go on with the run, or the exit status to end with.
int PrepareJob(Job* job, int argc, const char* const* argv, bool* showUsage) {
  SetJobDefaults(job);
  if (ParseCommandLine(job, argc, argv) != 0) return 1;
  if (job->source.empty()) {
    *showUsage = true;
    return 0;
  }
  const int status = ResolveFolders(job);
  return status != 0 ? status : OpenPlanFile(job);
}

// Says what is wrong with the source folder; 0 when it is a folder.
ResultCode CheckSource(const Job& job) {
  platform::SystemError error = 0;
  const char* shown = nullptr;
  switch (platform::QueryPath(job.source, &error)) {
    case platform::PathKind::kFolder:
      return RESULT_NONE;
    case platform::PathKind::kMissing:
      std::printf("Source folder \"%s\" does not exist\n", Shown(job.source).c_str());
      return RESULT_BAD_SOURCE;
    case platform::PathKind::kFile:
      std::printf("Source folder \"%s\" is not a folder\n", Shown(job.source).c_str());
      return RESULT_BAD_SOURCE;
    case platform::PathKind::kUnreadable:
      if (platform::IsOutOfMemory(error)) return RESULT_OUT_OF_MEMORY;
      shown = "Couldn't read source folder";
      break;
  }
  std::printf("%s \"%s\"\n", shown, Shown(job.source).c_str());
  PrintReason(error);
  return RESULT_BAD_SOURCE;
}

// The plan grouped by unit, for the listing and the copy; a scan-only run without a listing
// does not need it.
ResultCode ShowAndWritePlan(Job* job, UnitOrder* order) {
  if (job->destination.empty() && !job->listUnits) return RESULT_NONE;
  const ResultCode result = OrderFilesByUnit(*job, order);
  if (result != RESULT_NONE) return result;
  if (job->listUnits) PrintUnitListing(*job, *order);
  return job->planFile.stream != nullptr ? WritePlanFile(job, *order) : RESULT_NONE;
}

}  // namespace

ResultCode RunJob(Job* job) {
  if (job == nullptr || job->source.empty()) return RESULT_BAD_PARAMETER;
  ResultCode result = CheckSource(*job);
  if (result != RESULT_NONE) return result;
  if (!job->destination.empty()) {
    std::printf("* Creating units in \"%s\"\n", Shown(job->destination).c_str());
  } else {
    std::printf("* Scan only - not creating units\n");
  }
  result = ScanSource(job);
  if (result != RESULT_NONE) return result;
  result = FitFiles(job);
  if (result != RESULT_NONE) return result;
  result = VerifyPlan(*job);
  if (result != RESULT_NONE) return result;
  UnitOrder order;
  result = ShowAndWritePlan(job, &order);
  if (result != RESULT_NONE) return result;
  return CopyUnits(job, order);
}

void PrintReport(const Job& job, ResultCode result) {
  if (result != RESULT_NONE) {
    std::printf("Quorvel failed: %s\n", ResultMessage(result));
    return;
  }
  std::printf("\nRedistributed %s files in %s folders\n           to %s units of %s bytes\n",
              FormatCount(job.fileCount).c_str(), FormatCount(job.folderCount).c_str(),
              FormatCount(job.highestUnit + 1).c_str(),
              FormatCount(static_cast<std::int64_t>(job.unitSize)).c_str());
  if (job.ignoreOversize) {
    std::printf("Ignored %s %s larger than the unit size\n", FormatCount(job.oversizeCount).c_str(),
                job.oversizeCount == 1 ? "file which was" : "files which were");
  }
}

namespace {

// The command line, the run and its report. Returns the exit status.
int RunWithJob(Job* job, int argc, const char* const* argv) {
  // Before the first temporary (the plan file's) can exist.
  platform::CatchEndingSignals();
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

// Output that never reached its file or pipe is a failure of the run, even when everything
// else went well.
int CheckOutput(int status) {
  const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  return status == 0 && !written ? RESULT_COPY_FAILED : status;
}

}  // namespace

int RunQuorvel(int argc, const char* const* argv) {
  platform::PrepareOutput();
  SetEscapedOutput(platform::StdoutIsTerminal());
  if (AsksForVersion(argc, argv)) {
    PrintVersion();
    return CheckOutput(0);
  }
  PrintBanner();
  Job* job = new (std::nothrow) Job;
  if (job == nullptr) {
    std::printf("Quorvel failed: %s\n", ResultMessage(RESULT_OUT_OF_MEMORY));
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
