// Packing into the fewest units (-p): first-fit decreasing, the lower bounds that prove a plan
// can't do better, and a bounded search for a better plan where it may.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "job/result.h"

struct Item;
struct Fitting;

// Places the items into the fewest units it finds: the search of planner/search.h on the large
// items' data, through the medium's model, with the small items filling the gaps in list order;
// also first fit decreasing through the model where there is a file system, and first fit in list
// order (-b's plan) where the search did not reach the lower bound. Keeps the plan with the fewest
// units and says how it compares with the bound (with -k: the bound of the folders kept whole).
// Returns 0, or 7 when no plan fits in MAX_UNITS (saying so when the bound is above it).
ResultCode FitPacked(Fitting* fitting, std::span<const Item> items);

// The same with each file of the catalogue an item, taken from the list as it goes.
ResultCode FitPackedFiles(Fitting* fitting);
