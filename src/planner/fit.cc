#include "planner/fit.h"

#include <vector>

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
    for (FileEntry* file = catalogue.fileHead; file != nullptr; file = file->next) {
      if (file->unit == UNIT_IGNORED) continue;
      const ResultCode result =
          FitItem(fitting, Item{file, 1, fitting->model->DataBytes(file->size)});
      if (result != RESULT_NONE) return result;
    }
    return RESULT_NONE;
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

}  // namespace

ResultCode FitFiles(const Settings& settings, Catalogue* catalogue, Plan* plan) {
  report::TellCounts(report::Event::kFitting, settings.fitMode,
                     static_cast<std::int64_t>(settings.unitSize));
  Fitting fitting{settings, catalogue, plan, nullptr, {}, 0};
  const ResultCode result = FitItems(&fitting);
  if (result == RESULT_OUT_OF_UNITS) report::Tell(report::Event::kTooManyUnits);
  return result;
}
