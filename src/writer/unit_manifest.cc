/*
 * Builds, checks and writes the two manifest files of a unit. BuildCatalogue renders the run's
 * catalogue once. ReadKeptChecksums and ReadKeptCatalogue decide whether files an earlier run left
 * can stand by comparing bytes, and ReadKeptCatalogue may adopt the kept opening line so later
 * units match it. WriteUnitManifest then writes what is lacking through WriteWhole.
 */
#include "writer/unit_manifest.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <string_view>

#include "job/entries.h"
#include "report/report.h"
#include "text/manifest_text.h"
#include "text/path_names.h"

namespace {

// Writes `parts` one after the other as the new file `name` at the unit's root.
ResultCode WriteWhole(const platform::Folder& unit, std::string_view name,
                      std::initializer_list<std::string_view> parts) {
  platform::NewFile file;
  platform::SystemError error = 0;
  // Nothing is visible under `name` until PublishNewFile succeeds; every failure discards the
  // unnamed file instead.
  bool written = platform::StartNewFileIn(unit, std::string(name), &file, &error);
  for (const std::string_view part : parts) {
    if (!written) break;
    written = std::fwrite(part.data(), 1, part.size(), file.stream) == part.size();
    if (!written) error = errno;
  }
  if (written && platform::PublishNewFile(&file, &error)) return RESULT_NONE;
  platform::DiscardNewFile(&file);
  // Running out of memory is returned unreported as 5; any other failure is told with the full
  // path and gives 22.
  if (platform::IsOutOfMemory(error)) return RESULT_OUT_OF_MEMORY;
  report::TellFailure(report::Event::kManifestNotWritten, JoinPath(unit.path, name), error);
  return RESULT_MANIFEST_NOT_WRITTEN;
}

KeptFile Read(const platform::Folder& unit, std::string_view name, std::string* bytes,
              platform::SystemError* error) {
  switch (platform::ReadFileIn(unit, std::string(name), false, bytes, error)) {
    case platform::ReadStatus::kRead:
      return KeptFile::kSame;
    case platform::ReadStatus::kMissing:
      return KeptFile::kNone;
    case platform::ReadStatus::kNotAFile:
      // Something under the name that is not a file counts as a manifest that differs, not as
      // none.
      return KeptFile::kDiffers;
    case platform::ReadStatus::kOutOfMemory:
      // Out of memory escapes as bad_alloc rather than as a KeptFile value.
      throw std::bad_alloc();
    case platform::ReadStatus::kFailed:
      break;
  }
  return KeptFile::kUnreadable;
}

}  // namespace

ResultCode BuildCatalogue(const Settings& settings, const Plan& plan, const UnitOrder& order,
                          const platform::FileTime& written, RunCatalogue* catalogue) {
  try {
    catalogue->header = CatalogueHeader(static_cast<std::int64_t>(order.files.size()),
                                        plan.highestUnit + 1, settings.source, written);
    // Records are rebuilt from nothing, unit by unit in list order, so every unit gets the same
    // bytes.
    catalogue->records.clear();
    for (int unit = 0; unit <= plan.highestUnit; ++unit) {
      for (const FileEntry* file : FilesOfUnit(order, unit)) {
        AppendCatalogueRecord(unit, file->size, UnitRelativePath(*file),
                              platform::ScannedTime(file->modified), &catalogue->records);
      }
    }
  } catch (const std::bad_alloc&) {
    return RESULT_OUT_OF_MEMORY;
  }
  return RESULT_NONE;
}

std::string ChecksumsText(std::span<FileEntry* const> files,
                          std::span<const platform::Sha256Digest> digests) {
  std::string text;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // `digests` is indexed by the same position as `files` and must be at least as long.
    AppendChecksumLine(digests[i], UnitRelativePath(*files[i]), &text);
  }
  return text;
}

KeptFile ReadKeptChecksums(const platform::Folder& unit, std::span<FileEntry* const> files,
                           std::vector<platform::Sha256Digest>* digests,
                           platform::SystemError* error) {
  std::string kept;
  const KeptFile found = Read(unit, kChecksumsName, &kept, error);
  if (found != KeptFile::kSame) return found;
  // Zeroed first so each line's digest lands at its file's position.
  digests->assign(files.size(), {});
  std::size_t at = 0;
  std::string path;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::size_t end = kept.find('\n', at);
    // Each line must end in a newline and name, in order, the path that file is written under; a
    // missing final newline or a reordered line gives kDiffers.
    if (end == std::string::npos ||
        !ParseChecksumLine(std::string_view(kept).substr(at, end - at), &(*digests)[i], &path) ||
        path != UnitRelativePath(*files[i])) {
      return KeptFile::kDiffers;
    }
    at = end + 1;
  }
  // Only what this program writes for these files, byte for byte.
  return at == kept.size() && ChecksumsText(files, *digests) == kept ? KeptFile::kSame
                                                                     : KeptFile::kDiffers;
}

KeptFile ReadKeptCatalogue(const platform::Folder& unit, bool headerKept, RunCatalogue* catalogue,
                           platform::SystemError* error) {
  std::string kept;
  const KeptFile found = Read(unit, kCatalogueName, &kept, error);
  if (found != KeptFile::kSame) return found;
  const std::size_t lineEnd = kept.find('\n');
  if (lineEnd == std::string::npos) return KeptFile::kDiffers;
  const std::string_view header = std::string_view(kept).substr(0, lineEnd + 1);
  const std::string_view records = std::string_view(kept).substr(lineEnd + 1);
  // The records must match exactly; only the opening line may differ.
  if (records != catalogue->records) return KeptFile::kDiffers;
  if (headerKept) return header == catalogue->header ? KeptFile::kSame : KeptFile::kDiffers;
  // The same opening line but for when it was written, which has one width.
  const std::string& mine = catalogue->header;
  constexpr std::string_view kWritten = ", written ";
  const std::size_t date = mine.find(kWritten);
  const std::size_t dateEnd = mine.find(';', date);
  // date is tested for npos before it is used in substr. The kept line must have the same length,
  // the same text through ", written " and the same text from the ';' after the date, so only the
  // date characters may differ.
  if (header.size() != mine.size() || date == std::string::npos ||
      header.substr(0, date + kWritten.size()) !=
          std::string_view(mine).substr(0, date + kWritten.size()) ||
      header.substr(dateEnd) != std::string_view(mine).substr(dateEnd)) {
    return KeptFile::kDiffers;
  }
  // The kept date now goes into whatever this catalogue writes or is compared with afterwards.
  catalogue->header.assign(header);
  return KeptFile::kSame;
}

ResultCode WriteUnitManifest(const UnitCursor& cursor, std::span<FileEntry* const> files,
                             std::span<const platform::Sha256Digest> digests,
                             const RunCatalogue& catalogue, bool writeCatalogue,
                             bool writeChecksums) {
  // The catalogue first: a unit with its SHA256SUMS is a whole one.
  if (writeCatalogue) {
    const ResultCode result =
        WriteWhole(cursor.unit, kCatalogueName, {catalogue.header, catalogue.records});
    // When the catalogue can't be written, SHA256SUMS is not attempted.
    if (result != RESULT_NONE) return result;
  }
  if (!writeChecksums) return RESULT_NONE;
  const std::string text = ChecksumsText(files, digests);
  return WriteWhole(cursor.unit, kChecksumsName, {text});
}
