// The copies of one unit, made by a few workers at once while this thread reports them in list
// order: the same lines, the same first failure and the same destination whatever the timing.
#pragma once

#include <cstdint>

#include "driver/job.h"
#include "planner/unit_order.h"
#include "platform/platform.h"
#include "writer/progress.h"

// How many copies go at once: one a processor, two at least, eight at most.
int CopyWorkers();

// Copies the files of unit currentUnit (those -r found whole are passed over) into its folders
// under `destination`, which exist. *copied counts the files of the run so far. On the first
// failure in list order, reports it, takes back the copies of later files that were already
// made, and returns 5 or 9.
ResultCode CopyUnitFiles(Job* job, const UnitOrder& order, const platform::Folder& destination,
                         Progress* progress, std::int64_t* copied);
