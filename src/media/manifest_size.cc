/*
 * Counts what -m adds to the units before they are planned. RefuseManifestNames scans every folder
 * and file and reports each name that would clash with a manifest at a unit's root. SizeManifest
 * stores each file's checksum line length and an upper bound for CATALOGUE.tsv in the catalogue,
 * and the medium models read both from there. CatalogueBytes builds the catalogue's header and
 * each placed file's record and adds up their lengths.
 */
#include "media/manifest_size.h"

#include <string>

#include "job/entries.h"
#include "report/report.h"
#include "text/manifest_text.h"

namespace {

// As many digits as any unit's number has.
constexpr int kWidestUnit = MAX_UNITS - 1;

// The catalogue header is built with this count, so files marked UNIT_IGNORED are left out just as
// they are in the records.
std::int64_t PlacedFiles(const Catalogue& catalogue) {
  std::int64_t count = 0;
  for (const FileEntry* file = catalogue.fileHead; file != nullptr; file = NextFile(file)) {
    if (file->unit != UNIT_IGNORED) ++count;
  }
  return count;
}

}  // namespace

ResultCode RefuseManifestNames(const Catalogue& catalogue) {
  ResultCode result = RESULT_NONE;
  // Only a source that is a file system's root has names at a unit's root.
  for (const FolderEntry* folder = catalogue.folderHead; folder != nullptr; folder = folder->next) {
    // A depth-1 folder under a depth-0 parent sits directly below the source, so it lands at a
    // unit's root; its own name is the path from nameAt on.
    const bool atRoot =
        folder->parent != nullptr && folder->parent->depth == 0 && folder->depth == 1;
    if (atRoot && IsManifestName(std::string_view(folder->path).substr(folder->nameAt))) {
      report::Tell(report::Event::kManifestNameTaken, folder->path);
      result = RESULT_MANIFEST_NAME_TAKEN;
    }
  }
  // Neither loop stops at a clash, so every clashing name is reported before the result is
  // returned.
  for (const FileEntry* file = catalogue.fileHead; file != nullptr; file = NextFile(file)) {
    if (file->folder->depth == 0 && IsManifestName(file->name)) {
      report::Tell(report::Event::kManifestNameTaken, FilePath(*file));
      result = RESULT_MANIFEST_NAME_TAKEN;
    }
  }
  return result;
}

platform::FileTime CatalogueTimeForSizing() {
  // Only the length of the text built with this time is ever used.
  return platform::FileTime{1000000000, 0};
}

std::uint64_t CatalogueBytes(const Settings& settings, const Catalogue& catalogue,
                             std::int64_t units) {
  std::string text =
      CatalogueHeader(PlacedFiles(catalogue), units, settings.source, CatalogueTimeForSizing());
  std::uint64_t bytes = text.size();
  for (const FileEntry* file = catalogue.fileHead; file != nullptr; file = NextFile(file)) {
    if (file->unit == UNIT_IGNORED) continue;
    // The text is cleared for each record, so its size is that record's bytes alone and only one
    // record is held at a time.
    text.clear();
    // A file without a unit yet is counted with the widest unit number, so the total can only be
    // too large, never too small.
    const int unit = file->unit >= 0 ? file->unit : kWidestUnit;
    AppendCatalogueRecord(unit, file->size, UnitRelativePath(*file),
                          platform::ScannedTime(file->modified), &text);
    bytes += text.size();
  }
  return bytes;
}

void SizeManifest(const Settings& settings, Catalogue* catalogue) {
  for (FileEntry* file = catalogue->fileHead; file != nullptr; file = NextFile(file)) {
    file->checksumLine = static_cast<std::uint32_t>(ChecksumLineLength(UnitRelativePath(*file)));
  }
  // Passing kWidestUnit + 1 as the unit count makes the header as wide as any plan could need.
  catalogue->catalogueBytes = CatalogueBytes(settings, *catalogue, kWidestUnit + 1);
}
