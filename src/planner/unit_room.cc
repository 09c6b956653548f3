#include "planner/unit_room.h"

#include <algorithm>

#include "job/arithmetic.h"

namespace {

// An item of s bytes fits a unit exactly when s < its room; 0 means not even an empty one does.
std::uint64_t RoomOf(const UnitRooms& rooms, std::uint64_t fill) {
  if (fill > rooms.unitSize) return 0;
  const std::uint64_t free = rooms.unitSize - fill;
  return free == kSaturated ? kSaturated : free + 1;
}

void UpdateNode(UnitRooms* rooms, std::size_t node) {
  rooms->node[node] = std::max(rooms->node[2 * node], rooms->node[2 * node + 1]);
}

// Down the tree, into the left half only where it holds units from `first` on.
int Lowest(const UnitRooms& rooms, std::uint64_t size, int first, std::size_t node, std::size_t low,
           std::size_t count) {
  if (rooms.node[node] <= size || low + count <= static_cast<std::size_t>(first)) {
    return MAX_UNITS;
  }
  if (node >= UNIT_TREE_LEAVES) return std::min(static_cast<int>(low), MAX_UNITS);
  const std::size_t half = count / 2;
  const int left = Lowest(rooms, size, first, 2 * node, low, half);
  if (left != MAX_UNITS) return left;
  return Lowest(rooms, size, first, 2 * node + 1, low + half, half);
}

}  // namespace

void ResetRooms(UnitRooms* rooms, std::uint64_t unitSize,
                const std::array<std::uint64_t, MAX_UNITS>& unitFill) {
  rooms->unitSize = unitSize;
  std::fill(rooms->node.begin(), rooms->node.end(), 0);
  for (std::size_t unit = 0; unit < MAX_UNITS; ++unit) {
    rooms->node[UNIT_TREE_LEAVES + unit] = RoomOf(*rooms, unitFill[unit]);
  }
  for (std::size_t node = UNIT_TREE_LEAVES - 1; node >= 1; --node) UpdateNode(rooms, node);
}

void SetRoom(UnitRooms* rooms, int unit, std::uint64_t fill) {
  std::size_t node = UNIT_TREE_LEAVES + static_cast<std::size_t>(unit);
  rooms->node[node] = RoomOf(*rooms, fill);
  for (node /= 2; node >= 1; node /= 2) UpdateNode(rooms, node);
}

int LowestUnitWithRoom(const UnitRooms& rooms, std::uint64_t size, int first) {
  return Lowest(rooms, size, first, 1, 0, UNIT_TREE_LEAVES);
}
