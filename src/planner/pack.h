// Packing into the fewest units (-p): first-fit decreasing, the lower bounds that prove a plan
// can't do better, and a bounded search for a better plan where it may.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "job/result.h"

struct Item;
struct Fitting;

// Places the items largest first (ties in list order), each into the lowest unit with room;
// where that plan uses more units than the lower bound, tries first fit in list order and a
// bounded search for fewer, and keeps the plan with the fewest units. Says how the plan
// compares with the bound. Returns 0, or 7 when no plan fits in MAX_UNITS.
ResultCode FitPacked(Fitting* fitting, std::span<const Item> items);

// Minimum bin slack: fills one unit after another with the largest item left and the subset of
// the others that leaves the least room, looking at no more than `budget` subsets in all.
// `order` lists the items from the largest; returns each unit's items, or nothing when the
// budget ran out first.
std::vector<std::vector<std::size_t>> MinimumBinSlack(std::span<const std::uint64_t> sizes,
                                                      std::span<const std::size_t> order,
                                                      std::uint64_t capacity, std::uint64_t budget);
