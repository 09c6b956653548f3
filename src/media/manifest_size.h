// What -m adds to the units: each file's line in its unit's SHA256SUMS, and CATALOGUE.tsv, which
// lists every file of the run on every unit. Both are counted as the units are planned.
#pragma once

#include <cstdint>

#include "job/job.h"
#include "job/result.h"

// Says each file and folder that would take the name of a manifest at a unit's root (where the
// source is a file system's root), compared without regard to case. Returns 0, or 21 after
// naming them.
ResultCode RefuseManifestNames(const Catalogue& catalogue);

// Gives every file its checksum line's bytes, and the catalogue what CATALOGUE.tsv takes at
// most whatever the plan: as if every file placed so far were in a unit of three digits.
void SizeManifest(const Settings& settings, Catalogue* catalogue);

// The bytes of CATALOGUE.tsv for the files' units as planned, in `units` units.
std::uint64_t CatalogueBytes(const Settings& settings, const Catalogue& catalogue,
                             std::int64_t units);

// When a catalogue is written, for sizing: any time of the same width as the real one.
platform::FileTime CatalogueTimeForSizing();
