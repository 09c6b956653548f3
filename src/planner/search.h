// The search for the fewest units, on sizes alone: plain functions of the items' sizes, the room a
// unit has for them and a budget of steps, so that the same sizes give the same plan on every
// machine however fast it is. Packing (-p) gives it the large items and lets the small ones fill
// the gaps it leaves.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Each item's unit, from 0, and the units the plan uses.
struct Packing {
  std::vector<std::uint32_t> units;
  std::uint32_t count = 0;
};

// The items' indexes from the largest size down, ties in index order.
std::vector<std::uint32_t> LargestFirst(std::span<const std::uint64_t> sizes);

// First fit: the items in `order`, each into the lowest unit with room for it, as many units as
// that takes. Every size is at most `capacity`.
Packing FirstFit(std::span<const std::uint64_t> sizes, std::span<const std::uint32_t> order,
                 std::uint64_t capacity);

// Minimum bin slack: fills one unit after another with the largest item left and the subset of the
// others that leaves the least room. `order` lists the items from the largest. Takes one step from
// `budget` for each subset or item it looks at; once the budget is spent, the items left go in by
// first fit, so the plan is always whole. With a seed other than 0, each unit's search starts from
// another item, so that another of the subsets that leave the least room may be taken.
Packing MinimumBinSlack(std::span<const std::uint64_t> sizes, std::span<const std::uint32_t> order,
                        std::uint64_t capacity, std::uint64_t* budget, std::uint64_t seed = 0);

// Looks for a plan of one unit fewer than `plan`: the two least-filled units are emptied, and their
// items are traded with the other units' until what is left fits one unit. Returns the plan found,
// or `plan` itself when the budget ran out first.
Packing OneUnitFewer(std::span<const std::uint64_t> sizes, std::uint64_t capacity,
                     const Packing& plan, std::uint64_t* budget);

// The fewest units the search finds within `budget` steps: the better of first fit decreasing and
// first fit in index order, improved by minimum bin slack and then unit by unit by OneUnitFewer,
// until the plan uses `target` units (a lower bound) or the budget is spent. Never a plan worse
// than the best it met. Every size is at most `capacity`.
Packing PackSizes(std::span<const std::uint64_t> sizes, std::uint64_t capacity,
                  std::uint32_t target, std::uint64_t budget);
