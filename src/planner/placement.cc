#include "planner/placement.h"

#include "job/arithmetic.h"

std::uint64_t RoundToCluster(const Settings& settings, std::uint64_t size) {
  return RoundUp(size, settings.clusterSize);
}

void StartFitting(Fitting* fitting) {
  Plan* plan = fitting->plan;
  fitting->currentUnit = 0;
  plan->highestUnit = 0;
  plan->unitFill.fill(0);
  plan->unitHasLargeFile.fill(false);
  ResetRooms(&fitting->rooms, fitting->settings.unitSize, plan->unitFill);
  fitting->model = MakeModel(fitting->settings, *fitting->catalogue);
  for (FileEntry* file = fitting->catalogue->fileHead; file != nullptr; file = NextFile(file)) {
    if (file->unit != UNIT_IGNORED) file->unit = UNIT_UNASSIGNED;
  }
}

void PlaceItem(Fitting* fitting, int unit, const Item& item) {
  ForEachFile(fitting->catalogue->links, item, [&](FileEntry* file) {
    file->unit = static_cast<std::int16_t>(unit);
    fitting->model->Add(unit, *file);
  });
  const std::size_t index = static_cast<std::size_t>(unit);
  Plan* plan = fitting->plan;
  plan->unitFill[index] = fitting->model->SizeOf(unit);
  plan->unitHasLargeFile[index] = fitting->model->HoldsLargeFile(unit);
  SetRoom(&fitting->rooms, unit, plan->unitFill[index]);
}

ResultCode FitSequential(Fitting* fitting, const Item& item) {
  // The unit opened here is not tested: the item goes into it whatever its size (a file that
  // fits no empty unit was left out by the scan, a folder kept whole was split).
  if (!ItemFits(fitting->catalogue->links, fitting->model.get(), fitting->currentUnit, item)) {
    ++fitting->currentUnit;
  }
  if (fitting->currentUnit >= MAX_UNITS) return RESULT_OUT_OF_UNITS;
  PlaceItem(fitting, fitting->currentUnit, item);
  return RESULT_NONE;
}

ResultCode FitBestFit(Fitting* fitting, const Item& item) {
  // The tree finds the units with room for the item's data; what its folders' records add
  // differs from unit to unit, so each is asked in turn. Where a unit holds data alone the
  // first one found is the answer.
  const bool dataOnly = fitting->model->AddsOnlyData();
  for (int unit = LowestUnitWithRoom(fitting->rooms, item.size, 0); unit < fitting->currentUnit;
       unit = LowestUnitWithRoom(fitting->rooms, item.size, unit + 1)) {
    if (dataOnly || ItemFits(fitting->catalogue->links, fitting->model.get(), unit, item)) {
      PlaceItem(fitting, unit, item);
      return RESULT_NONE;
    }
  }
  return FitSequential(fitting, item);
}
