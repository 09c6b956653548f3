// Placement of every catalogued file into a unit: item by item (a file, or a folder kept whole),
// sequentially, by first fit, or packed into the fewest units.
#pragma once

#include <cstdint>
#include <span>

#include "driver/job.h"

struct Item;
struct MediumModel;

// Places every file not marked UNIT_IGNORED. Returns 0, or 7 when a file would need a unit
// beyond MAX_UNITS.
ResultCode FitFiles(Job* job);

// Place one item and return 0, or return 7 and leave it unplaced when no unit is left.
// FitSequential only fills the newest unit; FitBestFit tries every open unit from the lowest
// first.
ResultCode FitSequential(Job* job, MediumModel* model, const Item& item);
ResultCode FitBestFit(Job* job, MediumModel* model, const Item& item);

// Empties every unit, for a fresh plan of the same items.
void StartFitting(Job* job, MediumModel* model);

// Puts every file of an item into `unit`.
void PlaceItem(Job* job, MediumModel* model, int unit, const Item& item);

// The room a file of `size` bytes takes in a unit: rounded up to whole clusters when
// clusterSize is set, saturating at the largest 64-bit value instead of wrapping.
std::uint64_t RoundToCluster(const Job& job, std::uint64_t size);

// `size` rounded up to a whole number of `cluster`s (0: not rounded), saturating likewise.
std::uint64_t RoundUp(std::uint64_t size, std::uint64_t cluster);
