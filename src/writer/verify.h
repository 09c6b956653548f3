// Proving what was written (-v): every copy of a flushed unit read back and compared.
#pragma once

#include <cstdint>
#include <span>

#include "job/job.h"
#include "job/result.h"
#include "report/report.h"
#include "writer/unit_folders.h"
#include "writer/unit_manifest.h"

// Reads every copy of `files`, the files of unit `unit`, back from its device and compares it
// with its source, with a progress line per file; a later name of a file (job/links.h) is
// checked to be a link of its first name's copy, which was read back. With -m, `digests` are the
// files' as its SHA256SUMS lists them and `catalogue` the run's: each copy's SHA-256 is compared
// with its digest instead, without reading the source again, and the unit's two manifest files
// with what was written. Returns 0, 5, or 9 after saying which copy differs, is no link, or
// can't be read, and why.
ResultCode VerifyUnit(int unit, std::span<FileEntry* const> files, const LinkGroups& links,
                      std::int32_t fileCount, UnitCursor* cursor, report::Meter* meter,
                      std::int64_t* verified, std::span<const platform::Sha256Digest> digests = {},
                      const RunCatalogue* catalogue = nullptr);
