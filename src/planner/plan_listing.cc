#include "planner/plan_listing.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "job/entries.h"
#include "report/report.h"
#include "text/escape.h"

void PrintUnitListing(const Settings& settings, const Plan& plan, const UnitOrder& order) {
  for (int unit = 0; unit <= plan.highestUnit; ++unit) {
    const std::size_t index = static_cast<std::size_t>(unit);
    const bool levelThree = settings.fileSystem == FileSystem::kIso && plan.unitHasLargeFile[index];
    report::TellCounts(report::Event::kUnitListed, unit,
                       static_cast<std::int64_t>(FilesOfUnit(order, unit).size()),
                       static_cast<std::int64_t>(plan.unitFill[index]),
                       static_cast<std::int64_t>(settings.unitSize), levelThree ? 1 : 0);
  }
}

ResultCode WritePlanFile(const Settings& settings, const Plan& plan, const UnitOrder& order,
                         platform::NewFile* planFile) {
  bool ok = true;
  std::string line;
  for (int unit = 0; unit <= plan.highestUnit && ok; ++unit) {
    for (const FileEntry* file : FilesOfUnit(order, unit)) {
      line = std::to_string(unit + 1);
      line += '\t';
      line += std::to_string(file->size);
      line += '\t';
      // Escaped, so that a name holding a tab or a line feed can't forge a record; or raw and
      // ended by NUL, which no name can hold.
      if (settings.planRecordsEndInNul) {
        line += FilePath(*file);
        line += '\0';
      } else {
        AppendPlanPath(FilePath(*file), &line);
        line += '\n';
      }
      if (std::fwrite(line.data(), 1, line.size(), planFile->stream) != line.size()) {
        ok = false;
        break;
      }
    }
  }
  platform::SystemError error = errno;
  if (ok && platform::PublishNewFile(planFile, &error)) return RESULT_NONE;
  platform::DiscardNewFile(planFile);
  report::TellFailure(report::Event::kPlanFileNotWritten, settings.planPath, error);
  return RESULT_PLAN_NOT_WRITTEN;
}
