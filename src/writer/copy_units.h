// Writing the planned units: the "Unit NN" folders under the destination and the copies.
#pragma once

#include <string>

#include "driver/job.h"
#include "planner/unit_order.h"
#include "platform/platform.h"

// Prints the number of units and, unless the run is scan-only, creates every unit's folders and
// copies its files, in list order within each unit. Returns 0, or 9 when a folder can't be
// created or a copy fails.
ResultCode CopyUnits(Job* job, const UnitOrder& order);

// Where a source path lands in a unit: destination, "Unit NN", then the full source path.
std::string UnitPath(const Job& job, int unit, const std::string& sourcePath);

// Names the first copy or folder of the run whose permissions, owner or times its file system
// refused, with the reason; later ones go unmentioned.
void NoteMetadataLoss(Job* job, const std::string& path, platform::SystemError error);
