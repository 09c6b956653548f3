#include "planner/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "planner/bounds.h"

namespace {

using Sizes = std::vector<std::uint64_t>;

std::vector<std::uint32_t> ListOrder(std::size_t count) {
  std::vector<std::uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  return order;
}

// Every item has a unit below the count, no unit is over the capacity, and every unit is used.
void ExpectWhole(const Sizes& sizes, std::uint64_t capacity, const Packing& plan) {
  ASSERT_EQ(plan.units.size(), sizes.size());
  std::vector<std::uint64_t> loads(plan.count, 0);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    ASSERT_LT(plan.units[i], plan.count);
    loads[plan.units[i]] += sizes[i];
  }
  for (std::size_t unit = 0; unit < loads.size(); ++unit) {
    EXPECT_LE(loads[unit], capacity) << "unit " << unit;
    EXPECT_GT(loads[unit], 0u) << "unit " << unit;
  }
}

// Exact triplets: each unit of the optimum holds three sizes between a quarter and a half of
// it that add up to exactly the unit, as in Falkenauer's hard class; shuffled.
Sizes Triplets(int units, std::uint64_t capacity, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  Sizes sizes;
  for (int unit = 0; unit < units; ++unit) {
    const std::uint64_t first = capacity * 38 / 100 + random() % (capacity * 11 / 100);
    const std::uint64_t low = capacity / 4 + 1;
    const std::uint64_t second = low + random() % (capacity - first - 2 * low + 1);
    sizes.insert(sizes.end(), {first, second, capacity - first - second});
  }
  for (std::size_t i = sizes.size(); i > 1; --i) std::swap(sizes[i - 1], sizes[random() % i]);
  return sizes;
}

TEST(LargestFirst, OrdersBySizeDownAndKeepsTiesInIndexOrder) {
  const Sizes sizes = {5, 70000, 0, 5, 1ull << 40, 70000, 3};
  EXPECT_EQ(LargestFirst(sizes), (std::vector<std::uint32_t>{4, 1, 5, 0, 3, 6, 2}));
  EXPECT_TRUE(LargestFirst({}).empty());
}

TEST(FirstFit, TakesTheLowestUnitWithRoomAndAsManyUnitsAsItNeeds) {
  const Sizes sizes = {6, 6, 3, 4, 1};
  const Packing plan = FirstFit(sizes, ListOrder(sizes.size()), 10);
  EXPECT_EQ(plan.units, (std::vector<std::uint32_t>{0, 1, 0, 1, 0}));
  EXPECT_EQ(plan.count, 2u);
  // More units than a plan may have in the end: the search still counts them.
  const Sizes halves(1200, 6);
  EXPECT_EQ(FirstFit(halves, ListOrder(halves.size()), 10).count, 1200u);
}

TEST(MinimumBinSlack, FillsEachUnitWithTheLeastRoomLeftAndIsWholeWhateverTheBudget) {
  // Largest first needs four units (11+8, 11+6, 6+5+5+4, 4); three hold them: 11+5+4 twice
  // and 8+6+6.
  const Sizes sizes = {11, 11, 8, 6, 6, 5, 5, 4, 4};
  const std::vector<std::uint32_t> order = LargestFirst(sizes);
  std::uint64_t budget = 1000000;
  const Packing plan = MinimumBinSlack(sizes, order, 20, &budget);
  EXPECT_EQ(plan.units, (std::vector<std::uint32_t>{0, 1, 2, 2, 2, 0, 1, 0, 1}));
  EXPECT_EQ(plan.count, 3u);
  // A budget spent before the end leaves a whole plan: the items left go in by first fit.
  for (const std::uint64_t steps : {0u, 1u, 2u, 5u, 20u}) {
    budget = steps;
    const Packing cut = MinimumBinSlack(sizes, order, 20, &budget);
    ExpectWhole(sizes, 20, cut);
    EXPECT_LE(cut.count, 4u) << steps;
  }
}

TEST(OneUnitFewer, TradesItemsUntilTheLeastFilledUnitsFitOne) {
  const Sizes sizes = {11, 11, 8, 6, 6, 5, 5, 4, 4};
  const Packing largestFirst = FirstFit(sizes, LargestFirst(sizes), 20);
  ASSERT_EQ(largestFirst.count, 4u);
  std::uint64_t budget = 1000000;
  const Packing fewer = OneUnitFewer(sizes, 20, largestFirst, &budget);
  EXPECT_EQ(fewer.count, 3u);
  ExpectWhole(sizes, 20, fewer);
  // No budget: the plan it was given.
  budget = 0;
  const Packing same = OneUnitFewer(sizes, 20, largestFirst, &budget);
  EXPECT_EQ(same.units, largestFirst.units);
  EXPECT_EQ(same.count, largestFirst.count);
}

TEST(PackSizes, IsNeverWorseThanFirstFitWhateverTheBudget) {
  std::mt19937_64 random(28);
  for (int round = 0; round < 40; ++round) {
    const std::uint64_t capacity = 1000 + random() % 100000;
    Sizes sizes(1 + random() % 200);
    for (std::uint64_t& size : sizes) size = 1 + random() % capacity;
    const std::uint32_t ffd = FirstFit(sizes, LargestFirst(sizes), capacity).count;
    const std::uint32_t ff = FirstFit(sizes, ListOrder(sizes.size()), capacity).count;
    const std::uint32_t bound = static_cast<std::uint32_t>(MartelloTothBound(sizes, capacity));
    std::uint32_t previous = std::min(ffd, ff);
    for (const std::uint64_t budget : {0u, 1u, 100u, 10000u, 1000000u}) {
      const Packing plan = PackSizes(sizes, capacity, bound, budget);
      ExpectWhole(sizes, capacity, plan);
      EXPECT_LE(plan.count, previous) << "round " << round << ", budget " << budget;
      EXPECT_GE(plan.count, bound);
      previous = plan.count;
    }
  }
}

TEST(PackSizes, PacksExactTripletsWithinAUnitOfTheOptimum) {
  const std::uint64_t capacity = 1000000;
  for (const int units : {40, 83, 167, 333, 450}) {
    const Sizes sizes = Triplets(units, capacity, static_cast<std::uint64_t>(units));
    const std::uint32_t bound = static_cast<std::uint32_t>(MartelloTothBound(sizes, capacity));
    ASSERT_EQ(bound, static_cast<std::uint32_t>(units));
    const Packing plan = PackSizes(sizes, capacity, bound, 30'000'000);
    ExpectWhole(sizes, capacity, plan);
    EXPECT_LE(plan.count, bound + 1) << units * 3 << " items";
    if (units == 450) {
      // Where first fit decreasing needs more units than a plan may have.
      EXPECT_GT(FirstFit(sizes, LargestFirst(sizes), capacity).count, 500u);
    }
  }
}

TEST(PackSizes, GivesTheSamePlanEveryTime) {
  const Sizes sizes = Triplets(83, 1000000, 7);
  const Packing first = PackSizes(sizes, 1000000, 83, 2'000'000);
  const Packing second = PackSizes(sizes, 1000000, 83, 2'000'000);
  EXPECT_EQ(first.units, second.units);
}

}  // namespace
