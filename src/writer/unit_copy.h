// The copies of one unit, made by a few workers at once while this thread reports them in list
// order: the same lines, the same first failure and the same destination whatever the timing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "job/job.h"
#include "job/result.h"
#include "platform/platform.h"
#include "report/report.h"

// How many copies go at once: one a processor, two at least, eight at most.
int CopyWorkers();

// -m: the SHA-256 of each file of a unit, in list order.
struct UnitDigests {
  std::vector<platform::Sha256Digest> digests;
  // They are those of a SHA256SUMS the unit kept (-r): kept copies are not read to hash them,
  // and a new copy must have the digest listed.
  bool listed = false;
};

// Copies `files`, the files of unit `unit` of `catalogue` (those -r found whole are passed
// over), into their folders under `destination`, which exist; a later name of a file
// (job/links.h) is made a link of its first name's copy once that is whole. *copied counts the
// files of the run so far; the bytes go to `meter`. With `digests` (-m), each copy's bytes are
// hashed on their way (a later name takes its first name's digest), and each copy -r found whole is
// read to hash it, unless they are listed already. On the first failure in list order, reports it,
// takes back the copies of later files that were already made, and returns 5, 9, or 12 for a
// copy whose digest is not the one listed.
ResultCode CopyUnitFiles(int unit, std::span<FileEntry* const> files, const Catalogue& catalogue,
                         const platform::Folder& destination, report::Meter* meter,
                         std::int64_t* copied, UnitDigests* digests = nullptr);
