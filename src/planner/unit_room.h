// The room left in each unit, kept in a tree over the units: node i holds the largest room
// (free bytes + 1, 0 for a unit already over its size) of the units below it, so that the lowest
// unit with room for an item is found in O(log units). Every fitting strategy shares it.
#pragma once

#include <array>
#include <cstdint>

#include "job/job.h"

// Leaves of the tree: MAX_UNITS rounded up to a power of two.
constexpr int UNIT_TREE_LEAVES = 512;
static_assert(UNIT_TREE_LEAVES >= MAX_UNITS);

struct UnitRooms {
  std::uint64_t unitSize = 0;
  std::array<std::uint64_t, 2 * UNIT_TREE_LEAVES> node{};
};

// Sets every unit's room from its fill.
void ResetRooms(UnitRooms* rooms, std::uint64_t unitSize,
                const std::array<std::uint64_t, MAX_UNITS>& unitFill);

// Sets one unit's room from its fill.
void SetRoom(UnitRooms* rooms, int unit, std::uint64_t fill);

// The lowest unit from `first` on that has room for `size` bytes, or MAX_UNITS when none has.
int LowestUnitWithRoom(const UnitRooms& rooms, std::uint64_t size, int first);
