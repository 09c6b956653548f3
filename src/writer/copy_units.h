// Writing the planned units: the "Unit NN" folders under the destination and the copies.
#pragma once

#include <cstdint>

#include "job/job.h"
#include "job/result.h"
#include "planner/unit_order.h"

// Says the number of units and, unless the run is scan-only, creates every unit's folders and
// copies its files, in list order within each unit; `fileCount` is the catalogue's, for the
// progress lines. Returns 0, or 9 when a folder can't be created or a copy fails.
ResultCode CopyUnits(const Settings& settings, std::int32_t fileCount, const Plan& plan,
                     const UnitOrder& order);
