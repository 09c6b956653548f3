#include "planner/unit_room.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

// An item of s bytes fits a unit exactly when s < its room; 0 means not even an empty one does.
std::uint64_t RoomOf(const Job& job, std::uint64_t fill) {
  if (fill > job.unitSize) return 0;
  const std::uint64_t free = job.unitSize - fill;
  return free == kSaturated ? kSaturated : free + 1;
}

void UpdateNode(Job* job, std::size_t node) {
  job->unitRoom[node] = std::max(job->unitRoom[2 * node], job->unitRoom[2 * node + 1]);
}

// Down the tree, into the left half only where it holds units from `first` on.
int Lowest(const Job& job, std::uint64_t size, int first, std::size_t node, std::size_t low,
           std::size_t count) {
  if (job.unitRoom[node] <= size || low + count <= static_cast<std::size_t>(first)) {
    return MAX_UNITS;
  }
  if (node >= UNIT_TREE_LEAVES) return std::min(static_cast<int>(low), MAX_UNITS);
  const std::size_t half = count / 2;
  const int left = Lowest(job, size, first, 2 * node, low, half);
  if (left != MAX_UNITS) return left;
  return Lowest(job, size, first, 2 * node + 1, low + half, half);
}

}  // namespace

void ResetRooms(Job* job) {
  std::fill(job->unitRoom.begin(), job->unitRoom.end(), 0);
  for (std::size_t unit = 0; unit < MAX_UNITS; ++unit) {
    job->unitRoom[UNIT_TREE_LEAVES + unit] = RoomOf(*job, job->unitFill[unit]);
  }
  for (std::size_t node = UNIT_TREE_LEAVES - 1; node >= 1; --node) UpdateNode(job, node);
}

void SetRoom(Job* job, int unit) {
  std::size_t node = UNIT_TREE_LEAVES + static_cast<std::size_t>(unit);
  job->unitRoom[node] = RoomOf(*job, job->unitFill[static_cast<std::size_t>(unit)]);
  for (node /= 2; node >= 1; node /= 2) UpdateNode(job, node);
}

int LowestUnitWithRoom(const Job& job, std::uint64_t size, int first) {
  return Lowest(job, size, first, 1, 0, UNIT_TREE_LEAVES);
}
