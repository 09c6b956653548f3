// Finishing what an earlier run of the same plan began (-r): every unit folder that exists is
// checked against the plan before anything is written.
#pragma once

#include "job/job.h"
#include "job/result.h"
#include "planner/unit_order.h"
#include "platform/platform.h"

// Walks each existing unit folder of the open `destination` once. A copy with its source's size
// and modification time is marked resumed (it is not copied again, only given its source's
// mode and owner where they differ); a missing one is left to be copied. A copy that differs, a
// later name of a file (job/links.h) that is not a link of its first name's kept copy, anything
// the plan does not put there, a unit folder the plan has no unit for, and a unit
// folder of another user, are listed, one line each, and the run fails before anything is
// created, copied or removed. Without such conflicts, the hidden temporaries an interrupted
// run left behind are removed. Returns 0, 5, 9 or 12.
ResultCode CheckUnitsToResume(const Settings& settings, const LinkGroups& links, const Plan& plan,
                              const UnitOrder& order, const platform::Folder& destination);
