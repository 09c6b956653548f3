#include "planner/fit.h"

#include <vector>

#include "job/links.h"
#include "media/fat32_volume.h"
#include "planner/items.h"
#include "planner/pack.h"
#include "planner/placement.h"
#include "report/report.h"

namespace {

ResultCode FitItem(Fitting* fitting, const Item& item) {
  const ResultCode result = fitting->settings.fitMode == FIT_SEQUENTIAL
                                ? FitSequential(fitting, item)
                                : FitBestFit(fitting, item);
  Plan* plan = fitting->plan;
  if (fitting->currentUnit > plan->highestUnit) plan->highestUnit = fitting->currentUnit;
  return result;
}

ResultCode FitItems(Fitting* fitting) {
  const Settings& settings = fitting->settings;
  const Catalogue& catalogue = *fitting->catalogue;
  fitting->model = MakeModel(settings, catalogue);
  if (settings.fitMode != FIT_PACKED && settings.keepDepth <= 0) {
    // Each file is an item, taken as it comes: a list of them would cost as much memory as a
    // quarter of the catalogue.
    StartFitting(fitting);
    for (FileEntry* file = catalogue.fileHead; file != nullptr; file = NextFile(file)) {
      // A later name of a file was placed with its first.
      if (file->unit == UNIT_IGNORED || IsLaterName(*file)) continue;
      const ResultCode result = FitItem(fitting, FileItem(*fitting->model, file));
      if (result != RESULT_NONE) return result;
    }
    return RESULT_NONE;
  }
  // Packing too takes each file from the list as it comes.
  if (settings.fitMode == FIT_PACKED && settings.keepDepth <= 0) {
    StartFitting(fitting);
    return FitPackedFiles(fitting);
  }
  const std::vector<Item> items = BuildItems(settings, catalogue, fitting->model.get());
  StartFitting(fitting);
  if (settings.fitMode == FIT_PACKED) return FitPacked(fitting, items);
  for (const Item& item : items) {
    const ResultCode result = FitItem(fitting, item);
    if (result != RESULT_NONE) return result;
  }
  return RESULT_NONE;
}

// Says so where mkfs.fat makes no FAT32 volume of the unit's size with its clusters: the units
// are then planned as their clusters alone.
void SayWhereFat32CantBe(const Settings& settings) {
  report::Event why = report::Event::kNoFat32VolumeSoSmall;
  switch (MakeFat32Volume(settings.unitSize, settings.clusterSize).refusal) {
    case Fat32Refusal::kNone:
      return;
    case Fat32Refusal::kClusterSize:
      why = report::Event::kNoFat32VolumeOfThatCluster;
      break;
    case Fat32Refusal::kTooManyClusters:
      why = report::Event::kNoFat32VolumeOfSoManyClusters;
      break;
    case Fat32Refusal::kTooSmall:
      break;
  }
  report::TellCounts(why, static_cast<std::int64_t>(settings.unitSize),
                     static_cast<std::int64_t>(settings.clusterSize));
}

}  // namespace

ResultCode FitFiles(const Settings& settings, Catalogue* catalogue, Plan* plan) {
  report::TellCounts(report::Event::kFitting, settings.fitMode,
                     static_cast<std::int64_t>(settings.unitSize));
  if (settings.fileSystem == FileSystem::kFat32) SayWhereFat32CantBe(settings);
  Fitting fitting{settings, catalogue, plan, nullptr, {}, 0};
  const ResultCode result = FitItems(&fitting);
  if (result == RESULT_OUT_OF_UNITS) report::Tell(report::Event::kTooManyUnits);
  return result;
}
