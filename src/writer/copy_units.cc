#include "writer/copy_units.h"

#include <chrono>
#include <vector>

#include "job/links.h"
#include "platform/platform.h"
#include "report/report.h"
#include "text/manifest_text.h"
#include "text/path_names.h"
#include "writer/resume.h"
#include "writer/unit_copy.h"
#include "writer/unit_folders.h"
#include "writer/unit_manifest.h"
#include "writer/verify.h"

namespace {

// A unit is on its device before the next one starts, so that a finished run means finished
// media contents.
ResultCode FlushUnit(const UnitCursor& cursor) {
  platform::SystemError error = 0;
  if (platform::SyncFileSystem(cursor.unit, &error)) return RESULT_NONE;
  report::TellFailure(report::Event::kFlushFailed, cursor.unitPath, error);
  return RESULT_FLUSH_FAILED;
}

// The run's writing as it goes: where the units go, and the files and verified copies so far,
// for the progress lines.
struct Writing {
  const Settings& settings;
  const Catalogue& source;
  const UnitOrder& order;
  platform::Folder destination;  // opened for the first unit that receives a file
  std::int64_t copied = 0;
  std::int64_t verified = 0;
  report::Meter meter;
  // -m: the run's catalogue, and what -r found of each unit's manifest.
  RunCatalogue catalogue;
  std::vector<KeptManifest> kept;
};

// The digests a unit's kept SHA256SUMS lists (-r -m), which its copies are held to.
ResultCode ReadListedDigests(const UnitCursor& cursor, std::span<FileEntry* const> files,
                             UnitDigests* digests) {
  platform::SystemError error = 0;
  const std::string path = JoinPath(cursor.unitPath, kChecksumsName);
  switch (ReadKeptChecksums(cursor.unit, files, &digests->digests, &error)) {
    case KeptFile::kSame:
      digests->listed = true;
      return RESULT_NONE;
    case KeptFile::kUnreadable:
      report::TellFailure(report::Event::kCopyNotRead, path, error);
      return RESULT_COPY_FAILED;
    default:
      report::Tell(report::Event::kManifestDiffers, path);
      return RESULT_RESUME_CONFLICT;
  }
}

// The files of a unit and, with -m, its manifest; the unit's folders are made.
ResultCode FillUnit(Writing* writing, int unit, std::span<FileEntry* const> files,
                    UnitCursor* cursor, UnitDigests* digests) {
  const bool manifest = writing->settings.manifest;
  const KeptManifest kept = manifest && !writing->kept.empty()
                                ? writing->kept[static_cast<std::size_t>(unit)]
                                : KeptManifest{};
  ResultCode result = RESULT_NONE;
  if (kept.checksums) result = ReadListedDigests(*cursor, files, digests);
  if (result == RESULT_NONE) {
    result = CopyUnitFiles(unit, files, writing->source, writing->destination, &writing->meter,
                           &writing->copied, manifest ? digests : nullptr);
  }
  if (result == RESULT_NONE) report::EndProgressLine();
  if (result == RESULT_NONE && manifest) {
    result = WriteUnitManifest(*cursor, files, digests->digests, writing->catalogue,
                               !kept.catalogue, !kept.checksums);
  }
  return result;
}

// Writes one unit: its folders, its files, the folders' final modes, the flush and, with -v, the
// read-back. With -r every folder of the unit is given its source's mode, owner and times
// again, whatever this run copied into it.
ResultCode WriteUnit(Writing* writing, int unit) {
  const auto files = FilesOfUnit(writing->order, unit);
  UnitCursor cursor;
  std::vector<std::string> created;
  report::EndProgressLine();
  UnitDigests digests;
  ResultCode result =
      MakeUnitFolders(writing->settings.destination, unit, files, &writing->destination, &cursor,
                      &created, writing->settings.resume);
  if (result == RESULT_BAD_DESTINATION) result = RESULT_COPY_FAILED;
  if (result == RESULT_NONE && !files.empty()) {
    result = FillUnit(writing, unit, files, &cursor, &digests);
  }
  if (result == RESULT_NONE) report::EndProgressLine();
  if (result == RESULT_NONE) result = FinishUnitFolders(&cursor, created);
  if (result == RESULT_NONE && !files.empty()) result = FlushUnit(cursor);
  if (result == RESULT_NONE && writing->settings.verify) {
    result = VerifyUnit(unit, files, writing->source.links, writing->source.fileCount, &cursor,
                        &writing->meter, &writing->verified, digests.digests,
                        writing->settings.manifest ? &writing->catalogue : nullptr);
  }
  CloseUnit(&cursor);
  return result;
}

// A unit that holds anything already is never added to: it might be a finished medium of an
// earlier run, and adding to it could overflow it or copy a file twice. An empty one is used
// only where it is the running user's and closed to others.
ResultCode CheckUnitsAreNew(const Settings& settings, const Plan& plan, const UnitOrder& order,
                            const platform::Folder& destination) {
  ResultCode result = RESULT_NONE;
  std::vector<platform::FolderEntryState> entries;
  for (int unit = 0; unit <= plan.highestUnit; ++unit) {
    if (FilesOfUnit(order, unit).empty()) continue;
    const std::string path = UnitFolderPath(settings.destination, unit);
    platform::Folder folder;
    platform::SystemError error = 0;
    const platform::OpenStatus status =
        platform::OpenFolderIn(destination, path.substr(path.rfind(platform::kPathSeparator) + 1),
                               platform::CreateMode::kNone, &folder, &error);
    if (status == platform::OpenStatus::kMissing) continue;
    const bool empty = status == platform::OpenStatus::kOpened &&
                       platform::ReadFolder(folder, &entries, &error) && entries.empty();
    const bool ours = status == platform::OpenStatus::kOpened && platform::FolderIsOurs(folder);
    platform::CloseFolder(&folder);
    if (!empty) {
      report::Tell(report::Event::kUnitNotEmpty, path);
      if (result == RESULT_NONE) result = RESULT_UNITS_NOT_EMPTY;
    } else if (!ours) {
      report::Tell(report::Event::kUnitNotOurs, path);
      if (result == RESULT_NONE) result = RESULT_UNIT_NOT_OURS;
    }
  }
  if (result == RESULT_UNITS_NOT_EMPTY) report::Tell(report::Event::kHintResume);
  return result;
}

// The catalogue every unit holds with -m, dated now.
ResultCode StartCatalogue(const Settings& settings, const Plan& plan, const UnitOrder& order,
                          RunCatalogue* catalogue) {
  if (!settings.manifest) return RESULT_NONE;
  const auto now =
      std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  return BuildCatalogue(settings, plan, order,
                        platform::FileTime{now.time_since_epoch().count(), 0}, catalogue);
}

// The destination, where it exists already: opened, and locked for the whole run.
ResultCode OpenExistingDestination(const Settings& settings, platform::Folder* destination) {
  if (platform::QueryPath(settings.destination) != platform::PathKind::kFolder) {
    return RESULT_NONE;
  }
  const ResultCode result = OpenDestinationFolder(settings.destination, destination);
  return result == RESULT_BAD_DESTINATION ? RESULT_COPY_FAILED : result;
}

}  // namespace

ResultCode CopyUnits(const Settings& settings, const Catalogue& catalogue, const Plan& plan,
                     const UnitOrder& order) {
  report::TellCounts(report::Event::kUnitsNeeded, plan.highestUnit + 1);
  if (settings.destination.empty()) return RESULT_NONE;
  Writing writing{settings, catalogue, order, {}, 0, 0, {}, {}, {}};
  ResultCode result = StartCatalogue(settings, plan, order, &writing.catalogue);
  if (result == RESULT_NONE) result = OpenExistingDestination(settings, &writing.destination);
  if (result == RESULT_NONE && !writing.destination.path.empty()) {
    result = settings.resume
                 ? CheckUnitsToResume(settings, catalogue.links, plan, order, writing.destination,
                                      &writing.catalogue, &writing.kept)
                 : CheckUnitsAreNew(settings, plan, order, writing.destination);
  }
  if (result != RESULT_NONE) {
    platform::CloseFolder(&writing.destination);
    return result;
  }
  report::Meter& meter = writing.meter;
  meter.filesDue = order.files.size();
  for (const FileEntry* file : order.files) {
    // A later name of a file is a link of its first name's copy: no bytes of its own.
    const std::uint64_t bytes = IsLaterName(*file) ? 0 : file->size;
    if (file->resumed) {
      ++meter.keptFiles;
      meter.keptBytes += bytes;
    } else {
      meter.bytesDue += bytes;
    }
  }
  meter.started = std::chrono::steady_clock::now();
  report::Follow(&writing.meter);
  for (int unit = 0; result == RESULT_NONE && unit <= plan.highestUnit; ++unit) {
    result = WriteUnit(&writing, unit);
  }
  platform::CloseFolder(&writing.destination);
  if (result == RESULT_NONE) {
    report::EndProgressLine();
    report::Tell(report::Event::kSucceeded);
    report::Tell(report::Event::kCopySummary);
  }
  report::Follow(nullptr);
  return result;
}
