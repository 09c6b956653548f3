// The room left in each unit, kept in a tree over the units: node i holds the largest room
// (free bytes + 1, 0 for a unit already over its size) of the units below it, so that the lowest
// unit with room for an item is found in O(log units). Every fitting strategy shares it.
#pragma once

#include <cstdint>

#include "driver/job.h"

// Sets every unit's room from unitFill.
void ResetRooms(Job* job);

// Sets one unit's room from its unitFill.
void SetRoom(Job* job, int unit);

// The lowest unit from `first` on that has room for `size` bytes, or MAX_UNITS when none has.
int LowestUnitWithRoom(const Job& job, std::uint64_t size, int first);
