// Proving what was written (-v): every copy of a flushed unit read back and compared.
#pragma once

#include <cstdint>

#include "driver/job.h"
#include "planner/unit_order.h"
#include "writer/unit_folders.h"

// Reads every copy of unit currentUnit back from its device and compares it with its source,
// with a progress line per file. Returns 0, 5, or 9 after printing which copy differs or
// can't be read, and why.
ResultCode VerifyUnit(Job* job, const UnitOrder& order, UnitCursor* cursor, std::int64_t* verified);
