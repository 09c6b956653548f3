#include "planner/fit.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "planner/medium.h"
#include "text/size_text.h"

namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > kSaturated - b ? kSaturated : a + b;
}

// A file of s bytes fits a unit exactly when s < its room; 0 means not even an empty file fits.
std::uint64_t RoomOf(const Job& job, std::uint64_t fill) {
  if (fill > job.unitSize) return 0;
  return SaturatingAdd(job.unitSize - fill, 1);
}

void UpdateNode(Job* job, std::size_t node) {
  job->unitRoom[node] = std::max(job->unitRoom[2 * node], job->unitRoom[2 * node + 1]);
}

void SetRoom(Job* job, std::size_t unit) {
  std::size_t node = UNIT_TREE_LEAVES + unit;
  job->unitRoom[node] = RoomOf(*job, job->unitFill[unit]);
  for (node /= 2; node >= 1; node /= 2) UpdateNode(job, node);
}

void ResetRooms(Job* job) {
  std::fill(job->unitRoom.begin(), job->unitRoom.end(), 0);
  for (std::size_t unit = 0; unit < MAX_UNITS; ++unit) {
    job->unitRoom[UNIT_TREE_LEAVES + unit] = RoomOf(*job, job->unitFill[unit]);
  }
  for (std::size_t node = UNIT_TREE_LEAVES - 1; node >= 1; --node) UpdateNode(job, node);
}

// The lowest unit from `first` on that has room for `size` bytes, or MAX_UNITS when none has:
// down the tree, into the left half only where it holds units from `first` on.
int LowestUnitWithRoom(const Job& job, std::uint64_t size, int first, std::size_t node = 1,
                       std::size_t low = 0, std::size_t count = UNIT_TREE_LEAVES) {
  if (job.unitRoom[node] <= size || low + count <= static_cast<std::size_t>(first)) {
    return MAX_UNITS;
  }
  if (node >= UNIT_TREE_LEAVES) return std::min(static_cast<int>(low), MAX_UNITS);
  const std::size_t half = count / 2;
  const int left = LowestUnitWithRoom(job, size, first, 2 * node, low, half);
  if (left != MAX_UNITS) return left;
  return LowestUnitWithRoom(job, size, first, 2 * node + 1, low + half, half);
}

void Place(Job* job, MediumModel* model, int unit) {
  FileEntry* file = job->fitCursor;
  file->unit = static_cast<std::int16_t>(unit);
  AddToUnit(model, unit, *file);
  const std::size_t index = static_cast<std::size_t>(unit);
  job->unitFill[index] = ModelledSize(*model, unit);
  job->unitHasLargeFile[index] = model->units[index].largeFile;
  SetRoom(job, index);
  job->fitCursor = file->next;
}

}  // namespace

std::uint64_t RoundToCluster(const Job& job, std::uint64_t size) {
  return RoundUp(size, job.clusterSize);
}

std::uint64_t RoundUp(std::uint64_t size, std::uint64_t cluster) {
  if (cluster == 0 || size % cluster == 0) return size;
  const std::uint64_t clusters = size / cluster + 1;
  if (clusters > kSaturated / cluster) return kSaturated;
  return clusters * cluster;
}

ResultCode FitSequential(Job* job, MediumModel* model) {
  // The unit opened here is not tested: the file goes into it whatever its size (the scan
  // has left out every file that fits no empty unit).
  if (SizeWith(model, job->currentUnit, *job->fitCursor) > job->unitSize) ++job->currentUnit;
  if (job->currentUnit >= MAX_UNITS) return RESULT_OUT_OF_UNITS;
  Place(job, model, job->currentUnit);
  return RESULT_NONE;
}

ResultCode FitBestFit(Job* job, MediumModel* model) {
  const FileEntry& file = *job->fitCursor;
  // The tree finds the units with room for the file's data; what its folders' records add
  // differs from unit to unit, so each is asked in turn. Without a file system the first one
  // found is the answer.
  const std::uint64_t least = LeastGrowth(*model, file);
  for (int unit = LowestUnitWithRoom(*job, least, 0); unit < job->currentUnit;
       unit = LowestUnitWithRoom(*job, least, unit + 1)) {
    if (SizeWith(model, unit, file) <= job->unitSize) {
      Place(job, model, unit);
      return RESULT_NONE;
    }
  }
  return FitSequential(job, model);
}

ResultCode FitFiles(Job* job) {
  std::printf("* %s distributing to units of %s bytes\n",
              job->fitMode == 1 ? "Sequentially" : "Best fit",
              FormatCount(static_cast<std::int64_t>(job->unitSize)).c_str());
  job->currentUnit = 0;
  job->highestUnit = 0;
  job->fitCursor = job->fileHead;
  ResetRooms(job);
  MediumModel model;
  StartModel(*job, &model);
  while (job->fitCursor != nullptr) {
    if (job->fitCursor->unit == UNIT_IGNORED) {
      job->fitCursor = job->fitCursor->next;
      continue;
    }
    const ResultCode result =
        job->fitMode == 1 ? FitSequential(job, &model) : FitBestFit(job, &model);
    if (job->currentUnit > job->highestUnit) job->highestUnit = job->currentUnit;
    if (result != RESULT_NONE) return result;
  }
  return RESULT_NONE;
}
