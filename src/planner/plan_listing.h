// The plan shown to the user (-l) and written for other tools (-l=FILE).
#pragma once

#include "job/job.h"
#include "job/result.h"
#include "planner/unit_order.h"

// One line per unit: its number, file count, bytes after cluster rounding and how full it is.
void PrintUnitListing(const Settings& settings, const Plan& plan, const UnitOrder& order);

// Writes "unit<TAB>size<TAB>path" for every file to be copied, in copy order, into the plan
// file started by the command line, and gives it its name. Paths are escaped, one record a
// line, or raw with each record ended by NUL (-z). Returns 0, or 9 after discarding the file
// when it can't be written.
ResultCode WritePlanFile(const Settings& settings, const Plan& plan, const UnitOrder& order,
                         platform::NewFile* planFile);

// Compares the plan file an earlier run wrote with what WritePlanFile would write now. Returns
// 0 when they are the same, or 18 after saying that the file holds another plan (or 15 when it
// can't be read).
ResultCode ComparePlanFile(const Settings& settings, const Plan& plan, const UnitOrder& order);
