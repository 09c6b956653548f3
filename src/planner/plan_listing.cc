#include "planner/plan_listing.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "catalogue/scan.h"
#include "text/escape.h"
#include "text/reason.h"
#include "text/size_text.h"

void PrintUnitListing(const Job& job, const UnitOrder& order) {
  for (int unit = 0; unit <= job.highestUnit; ++unit) {
    const std::size_t files = FilesOfUnit(order, unit).size();
    const std::uint64_t bytes = job.unitFill[static_cast<std::size_t>(unit)];
    // Older systems read no file of 4 GiB or more from an ISO 9660 image (level 3).
    std::printf(
        "Unit %02d: %s %s, %s bytes, %.1f%% full%s\n", unit + 1,
        FormatCount(static_cast<std::int64_t>(files)).c_str(), files == 1 ? "file" : "files",
        FormatCount(static_cast<std::int64_t>(bytes)).c_str(),
        static_cast<double>(bytes) * 100.0 / static_cast<double>(job.unitSize),
        job.fileSystem == FileSystem::kIso && job.unitHasLargeFile[static_cast<std::size_t>(unit)]
            ? " (ISO level 3: holds a file of 4 GiB or more)"
            : "");
  }
}

ResultCode WritePlanFile(Job* job, const UnitOrder& order) {
  bool ok = true;
  std::string line;
  for (int unit = 0; unit <= job->highestUnit && ok; ++unit) {
    for (const FileEntry* file : FilesOfUnit(order, unit)) {
      line = std::to_string(unit + 1);
      line += '\t';
      line += std::to_string(file->size);
      line += '\t';
      // Escaped, so that a name holding a tab or a line feed can't forge a record; or raw and
      // ended by NUL, which no name can hold.
      if (job->planRecordsEndInNul) {
        line += FilePath(*file);
        line += '\0';
      } else {
        AppendPlanPath(FilePath(*file), &line);
        line += '\n';
      }
      if (std::fwrite(line.data(), 1, line.size(), job->planFile.stream) != line.size()) {
        ok = false;
        break;
      }
    }
  }
  platform::SystemError error = errno;
  if (ok && platform::PublishNewFile(&job->planFile, &error)) return RESULT_NONE;
  platform::DiscardNewFile(&job->planFile);
  std::printf("Couldn't write plan file \"%s\"\n", Shown(job->planPath).c_str());
  PrintReason(error);
  return RESULT_COPY_FAILED;
}
