// The catalogue of the source tree: every file and folder in scan order, and the check of
// every file against the unit size.
#pragma once

#include "job/job.h"
#include "job/result.h"

// Lists the source tree into the catalogue's lists and counters, leaving out the run's own
// files, marks the files larger than a unit, and groups the names of each file reached by
// several (GroupLinkedNames). Returns 0, 4 (a folder can't be listed), 5
// (out of memory), 6 (a file too large, without ignoreOversize) or 9 (names Windows would make
// one file).
ResultCode ScanSource(const Settings& settings, const OwnFiles& own, Catalogue* catalogue);
