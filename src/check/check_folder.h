// Checking a unit, or a disc's root, against the SHA256SUMS it holds (-c): no source needed,
// nothing written.
#pragma once

#include "job/job.h"
#include "job/result.h"

// Reads every file the folder's SHA256SUMS lists from its device, two at a time, and names each
// that has changed, is missing or can't be read, in the manifest's order, then each file the
// folder holds that it does not list, then the counts. Returns 0 when every file is as
// written, 23 when one differs (or is not listed), 24 when one can't be read (or the check was
// interrupted), 25 when there is no manifest to check against, or 5.
ResultCode CheckFolder(const Settings& settings);
