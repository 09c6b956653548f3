#include "planner/fit.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

#include "planner/items.h"
#include "planner/medium.h"
#include "planner/pack.h"
#include "planner/unit_room.h"
#include "text/size_text.h"

namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

const char* FitName(std::int32_t fitMode) {
  switch (fitMode) {
    case FIT_SEQUENTIAL:
      return "Sequentially";
    case FIT_PACKED:
      return "Packing";
    default:
      return "Best fit";
  }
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

void StartFitting(Job* job, MediumModel* model) {
  job->currentUnit = 0;
  job->highestUnit = 0;
  job->unitFill.fill(0);
  job->unitHasLargeFile.fill(false);
  ResetRooms(job);
  StartModel(*job, model);
  for (FileEntry* file = job->fileHead; file != nullptr; file = file->next) {
    if (file->unit != UNIT_IGNORED) file->unit = UNIT_UNASSIGNED;
  }
}

void PlaceItem(Job* job, MediumModel* model, int unit, const Item& item) {
  ForEachFile(item, [&](FileEntry* file) {
    file->unit = static_cast<std::int16_t>(unit);
    AddToUnit(model, unit, *file);
  });
  const std::size_t index = static_cast<std::size_t>(unit);
  job->unitFill[index] = ModelledSize(*model, unit);
  job->unitHasLargeFile[index] = model->units[index].largeFile;
  SetRoom(job, unit);
  job->fitCursor = item.first;
  for (std::uint32_t i = 0; i < item.files && job->fitCursor != nullptr; ++i) {
    job->fitCursor = job->fitCursor->next;
  }
}

ResultCode FitSequential(Job* job, MediumModel* model, const Item& item) {
  // The unit opened here is not tested: the item goes into it whatever its size (a file that
  // fits no empty unit was left out by the scan, a folder kept whole was split).
  if (!ItemFits(*job, model, job->currentUnit, item)) ++job->currentUnit;
  if (job->currentUnit >= MAX_UNITS) return RESULT_OUT_OF_UNITS;
  PlaceItem(job, model, job->currentUnit, item);
  return RESULT_NONE;
}

ResultCode FitBestFit(Job* job, MediumModel* model, const Item& item) {
  // The tree finds the units with room for the item's data; what its folders' records add
  // differs from unit to unit, so each is asked in turn. Without a file system the first one
  // found is the answer.
  const bool dataOnly = model->fileSystem == FileSystem::kNone;
  for (int unit = LowestUnitWithRoom(*job, item.size, 0); unit < job->currentUnit;
       unit = LowestUnitWithRoom(*job, item.size, unit + 1)) {
    if (dataOnly || ItemFits(*job, model, unit, item)) {
      PlaceItem(job, model, unit, item);
      return RESULT_NONE;
    }
  }
  return FitSequential(job, model, item);
}

namespace {

ResultCode FitItem(Job* job, MediumModel* model, const Item& item) {
  const ResultCode result = job->fitMode == FIT_SEQUENTIAL ? FitSequential(job, model, item)
                                                           : FitBestFit(job, model, item);
  if (job->currentUnit > job->highestUnit) job->highestUnit = job->currentUnit;
  return result;
}

ResultCode FitItems(Job* job) {
  MediumModel model;
  StartModel(*job, &model);
  job->fitCursor = job->fileHead;
  if (job->fitMode != FIT_PACKED && job->keepDepth <= 0) {
    // Each file is an item, taken as it comes: a list of them would cost as much memory as a
    // quarter of the catalogue.
    StartFitting(job, &model);
    for (FileEntry* file = job->fileHead; file != nullptr; file = file->next) {
      if (file->unit == UNIT_IGNORED) continue;
      const ResultCode result = FitItem(job, &model, Item{file, 1, DataBytes(model, file->size)});
      if (result != RESULT_NONE) return result;
    }
    return RESULT_NONE;
  }
  // Packing too takes each file from the list as it comes.
  if (job->fitMode == FIT_PACKED && job->keepDepth <= 0) {
    StartFitting(job, &model);
    return FitPackedFiles(job, &model);
  }
  const std::vector<Item> items = BuildItems(*job, &model);
  StartFitting(job, &model);
  job->fitCursor = job->fileHead;
  if (job->fitMode == FIT_PACKED) return FitPacked(job, &model, items);
  for (const Item& item : items) {
    const ResultCode result = FitItem(job, &model, item);
    if (result != RESULT_NONE) return result;
  }
  return RESULT_NONE;
}

}  // namespace

ResultCode FitFiles(Job* job) {
  std::printf("* %s distributing to units of %s bytes\n", FitName(job->fitMode),
              FormatCount(static_cast<std::int64_t>(job->unitSize)).c_str());
  const ResultCode result = FitItems(job);
  if (result == RESULT_OUT_OF_UNITS) {
    std::printf("The plan needs more than %s units\n", FormatCount(MAX_UNITS).c_str());
  }
  return result;
}
