/*
 * Turns a finished plan into output: one reported line per unit, and a plan file of one record per
 * file in copy order. Writing and comparing both go through ForEachRecord, which builds each
 * record in one reused string and hands it to a callback, so the compared bytes are exactly the
 * bytes that would be written.
 */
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
    // Only an ISO 9660 unit holding a file of 4 GiB or more is flagged as level 3; FAT or plain
    // units always report 0.
    const bool levelThree = settings.fileSystem == FileSystem::kIso && plan.unitHasLargeFile[index];
    report::TellCounts(report::Event::kUnitListed, unit,
                       static_cast<std::int64_t>(FilesOfUnit(order, unit).size()),
                       static_cast<std::int64_t>(plan.unitFill[index]),
                       static_cast<std::int64_t>(settings.unitSize), levelThree ? 1 : 0);
  }
}

namespace {

// The record of one file: "unit<TAB>size<TAB>path", escaped so that a name holding a tab or a
// line feed can't forge a record, or raw and ended by NUL, which no name can hold.
void AppendRecord(const Settings& settings, int unit, const FileEntry& file, std::string* line) {
  *line += std::to_string(unit + 1);
  *line += '\t';
  *line += std::to_string(file.size);
  *line += '\t';
  // Records number units from 1, so unit 0 is written as "1".
  if (settings.planRecordsEndInNul) {
    *line += FilePath(file);
    *line += '\0';
  } else {
    AppendPlanPath(FilePath(file), line);
    *line += '\n';
  }
}

// Calls `take` with each record in copy order until it returns false; false then.
template <typename Take>
bool ForEachRecord(const Settings& settings, const Plan& plan, const UnitOrder& order, Take take) {
  std::string line;
  for (int unit = 0; unit <= plan.highestUnit; ++unit) {
    for (const FileEntry* file : FilesOfUnit(order, unit)) {
      // The string is reused across records, so it must be emptied before each one is appended.
      line.clear();
      AppendRecord(settings, unit, *file, &line);
      if (!take(line)) return false;
    }
  }
  return true;
}

}  // namespace

ResultCode WritePlanFile(const Settings& settings, const Plan& plan, const UnitOrder& order,
                         platform::NewFile* planFile) {
  const bool ok = ForEachRecord(settings, plan, order, [&](const std::string& line) {
    return std::fwrite(line.data(), 1, line.size(), planFile->stream) == line.size();
  });
  // errno is taken right after the last write, before publishing can change it; a short fwrite
  // stops the loop with that errno still set.
  platform::SystemError error = errno;
  if (ok && platform::PublishNewFile(planFile, &error)) return RESULT_NONE;
  // Any failure discards the new file, so no partial plan is published.
  platform::DiscardNewFile(planFile);
  report::TellFailure(report::Event::kPlanFileNotWritten, settings.planPath, error);
  return RESULT_PLAN_NOT_WRITTEN;
}

ResultCode ComparePlanFile(const Settings& settings, const Plan& plan, const UnitOrder& order) {
  std::FILE* kept = std::fopen(settings.planPath.c_str(), "rb");
  if (kept == nullptr) {
    report::TellFailure(report::Event::kPlanFileNotWritten, settings.planPath, errno);
    return RESULT_PLAN_NOT_WRITTEN;
  }
  std::string read;
  bool same = ForEachRecord(settings, plan, order, [&](const std::string& line) {
    read.resize(line.size());
    // A short read means the file ended early, which counts as a different plan.
    return std::fread(read.data(), 1, read.size(), kept) == read.size() && read == line;
  });
  // Every record matched, but trailing bytes or a read error still make the file differ.
  same = same && std::fgetc(kept) == EOF && !std::ferror(kept);
  std::fclose(kept);
  if (same) return RESULT_NONE;
  report::Tell(report::Event::kPlanFileDiffers, settings.planPath);
  return RESULT_PLAN_FILE_DIFFERS;
}
