// The manifest of a unit (-m): SHA256SUMS, a line for each of its files with the SHA-256 of the
// bytes copied, and CATALOGUE.tsv, every file of the run, the same bytes on every unit. Both go
// at the unit's root once its files are in, written whole under no name and then named.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "job/job.h"
#include "job/result.h"
#include "planner/unit_order.h"
#include "platform/platform.h"
#include "writer/unit_folders.h"

// The catalogue of a run: its opening line and a record for each file.
struct RunCatalogue {
  std::string header;
  std::string records;
};

// Builds the catalogue of the plan, dated `written`. Returns 0, or 5 when memory runs out.
ResultCode BuildCatalogue(const Settings& settings, const Plan& plan, const UnitOrder& order,
                          const platform::FileTime& written, RunCatalogue* catalogue);

// The text of a unit's SHA256SUMS: a line for each of `files`, in list order, with its digest.
std::string ChecksumsText(std::span<FileEntry* const> files,
                          std::span<const platform::Sha256Digest> digests);

// What an earlier run left of a unit's manifest (-r).
enum class KeptFile { kNone, kSame, kDiffers, kUnreadable };

// Reads the SHA256SUMS a unit holds: kSame, with the digest of each of `files` in *digests, when
// it is the one this program writes for them; kNone when there is none.
KeptFile ReadKeptChecksums(const platform::Folder& unit, std::span<FileEntry* const> files,
                           std::vector<platform::Sha256Digest>* digests,
                           platform::SystemError* error);

// Compares the CATALOGUE.tsv a unit holds with the run's: kSame when it lists the same files, in
// which case its opening line (when it was written) becomes the run's, so that every unit holds
// the same bytes; with `headerKept`, only one with the run's opening line is the same.
KeptFile ReadKeptCatalogue(const platform::Folder& unit, bool headerKept, RunCatalogue* catalogue,
                           platform::SystemError* error);

// Writes the catalogue and then SHA256SUMS at the root of the unit `cursor` stands in, each
// where `write...` says the unit lacks it. Returns 0, or 22 after saying which can't be written.
ResultCode WriteUnitManifest(const UnitCursor& cursor, std::span<FileEntry* const> files,
                             std::span<const platform::Sha256Digest> digests,
                             const RunCatalogue& catalogue, bool writeCatalogue,
                             bool writeChecksums);
