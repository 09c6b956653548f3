// Writing the planned units: the "Unit NN" folders under the destination and the copies.
#pragma once

#include <cstdint>

#include "job/job.h"
#include "job/result.h"
#include "planner/unit_order.h"

// Says the number of units and, unless the run is scan-only, creates every unit's folders and
// copies its files, in list order within each unit, each later name of a file made a link of
// its first name's copy. Returns 0, or 9 when a folder can't be created or a copy fails.
ResultCode CopyUnits(const Settings& settings, const Catalogue& catalogue, const Plan& plan,
                     const UnitOrder& order);
