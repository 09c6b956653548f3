// Placement of every catalogued file into a unit: item by item (a file, or a folder kept whole),
// sequentially, by first fit, or packed into the fewest units.
#pragma once

#include "job/job.h"
#include "job/result.h"

// Places every file not marked UNIT_IGNORED, and records each unit's bytes and the highest unit
// in the plan. Returns 0, or 7 when a file would need a unit beyond MAX_UNITS.
ResultCode FitFiles(const Settings& settings, Catalogue* catalogue, Plan* plan);
