// Finishing what an earlier run of the same plan began (-r): every unit folder that exists is
// checked against the plan before anything is written.
#pragma once

#include "job/job.h"
#include "job/result.h"
#include "planner/unit_order.h"

// Walks each existing unit folder once. A copy with its source's size and modification time is
// marked resumed (it is not copied again); a missing one is left to be copied. A copy that
// differs, or anything the plan does not put there, is listed, one line each, and the run
// fails with 9 before anything is created, copied or removed. Without such conflicts, the
// hidden temporaries an interrupted run left behind are removed. Returns 0, 5 or 9.
ResultCode CheckUnitsToResume(const Settings& settings, const Plan& plan, const UnitOrder& order);
