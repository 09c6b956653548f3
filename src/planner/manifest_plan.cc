/*
 * Recomputes the manifest's size for a finished plan, then rebuilds a medium model unit by unit
 * from the placed files to refresh each unit's fill and large-file flag.
 */
#include "planner/manifest_plan.h"

#include <memory>

#include "media/manifest_size.h"
#include "media/models.h"

void SettleManifest(const Settings& settings, Catalogue* catalogue, Plan* plan,
                    const UnitOrder& order) {
  // Units count from zero, so a highestUnit of 2 means three units.
  catalogue->catalogueBytes = CatalogueBytes(settings, *catalogue, plan->highestUnit + 1);
  // Made only after the catalogue's size is set, so the model is built from the catalogue as it
  // now stands.
  const std::unique_ptr<MediumModel> model = MakeModel(settings, *catalogue);
  for (int unit = 0; unit <= plan->highestUnit; ++unit) {
    for (const FileEntry* file : FilesOfUnit(order, unit)) model->Add(unit, *file);
    const std::size_t index = static_cast<std::size_t>(unit);
    plan->unitFill[index] = model->SizeOf(unit);
    plan->unitHasLargeFile[index] = model->HoldsLargeFile(unit);
  }
}
