// Placing items into units: the working state every fitting strategy shares, and the two
// placements that fill units in list order.
#pragma once

#include <cstdint>
#include <memory>

#include "job/job.h"
#include "job/result.h"
#include "media/models.h"
#include "planner/items.h"
#include "planner/unit_room.h"

// Fitting's working state over one plan. Each item placed updates the model, the plan's fill of
// its unit and that unit's room together.
struct Fitting {
  const Settings& settings;
  Catalogue* catalogue;
  Plan* plan;
  std::unique_ptr<MediumModel> model;
  UnitRooms rooms;
  std::uint16_t currentUnit = 0;  // the newest unit opened; it only grows
};

// Empties every unit, for a fresh plan of the same items.
void StartFitting(Fitting* fitting);

// Puts every file of an item into `unit`.
void PlaceItem(Fitting* fitting, int unit, const Item& item);

// Place one item and return 0, or return 7 and leave it unplaced when no unit is left.
// FitSequential only fills the newest unit; FitBestFit tries every open unit from the lowest
// first.
ResultCode FitSequential(Fitting* fitting, const Item& item);
ResultCode FitBestFit(Fitting* fitting, const Item& item);

// The room a file of `size` bytes takes in a unit: rounded up to whole clusters when
// clusterSize is set, saturating at the largest 64-bit value instead of wrapping.
std::uint64_t RoundToCluster(const Settings& settings, std::uint64_t size);
