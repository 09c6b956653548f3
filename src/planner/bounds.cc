#include "planner/bounds.h"

#include <algorithm>
#include <vector>

namespace {

// A sum of sizes as whole capacities and a remainder, so that no sum can overflow.
struct Sum {
  std::int64_t units = 0;
  std::uint64_t rest = 0;  // below the capacity
};

Sum Add(Sum sum, std::uint64_t size, std::uint64_t capacity) {
  sum.units += static_cast<std::int64_t>(size / capacity);
  const std::uint64_t rest = size % capacity;
  if (sum.rest >= capacity - rest) {
    ++sum.units;
    sum.rest -= capacity - rest;
  } else {
    sum.rest += rest;
  }
  return sum;
}

Sum Subtract(Sum a, Sum b, std::uint64_t capacity) {
  Sum difference{a.units - b.units, 0};
  if (a.rest >= b.rest) {
    difference.rest = a.rest - b.rest;
  } else {
    --difference.units;
    difference.rest = capacity - (b.rest - a.rest);
  }
  return difference;
}

// The sum divided by the capacity, rounded up; 0 for a sum below zero.
std::int64_t UnitsFor(Sum sum) {
  const std::int64_t units = sum.units + (sum.rest > 0 ? 1 : 0);
  return std::max<std::int64_t>(units, 0);
}

// ceil(m * size / capacity) for a size at most the capacity, without overflow.
std::uint64_t CeilOfMultiple(std::uint64_t m, std::uint64_t size, std::uint64_t capacity) {
  std::uint64_t whole = 0;
  std::uint64_t rest = 0;  // below the capacity
  for (std::uint64_t i = 0; i < m; ++i) {
    if (rest >= capacity - size) {
      rest -= capacity - size;
      ++whole;
    } else {
      rest += size;
    }
  }
  return whole + (rest > 0 ? 1 : 0);
}

}  // namespace

void AddToTotal(SizeTotal* total, std::uint64_t size, std::uint64_t capacity) {
  const Sum sum = Add(Sum{static_cast<std::int64_t>(total->units), total->rest}, size, capacity);
  total->units = static_cast<std::uint64_t>(sum.units);
  total->rest = sum.rest;
}

std::uint64_t TotalBound(const SizeTotal& total) {
  return static_cast<std::uint64_t>(
      UnitsFor(Sum{static_cast<std::int64_t>(total.units), total.rest}));
}

std::uint64_t TotalBound(std::span<const std::uint64_t> sizes, std::uint64_t capacity) {
  if (capacity == 0) return sizes.size();
  Sum sum;
  for (const std::uint64_t size : sizes) sum = Add(sum, size, capacity);
  return static_cast<std::uint64_t>(UnitsFor(sum));
}

std::uint64_t MartelloTothBound(std::span<const std::uint64_t> sizes, std::uint64_t capacity) {
  std::vector<std::uint64_t> sorted(sizes.begin(), sizes.end());
  std::sort(sorted.begin(), sorted.end());
  return MartelloTothBoundOfSorted(sorted, capacity);
}

std::uint64_t MartelloTothBoundOfSorted(std::span<const std::uint64_t> sorted,
                                        std::uint64_t capacity) {
  if (capacity == 0 || sorted.empty()) return TotalBound(sorted, capacity);
  // prefix[i]: the sum of the i smallest sizes.
  std::vector<Sum> prefix(sorted.size() + 1);
  for (std::size_t i = 0; i < sorted.size(); ++i)
    prefix[i + 1] = Add(prefix[i], sorted[i], capacity);
  const auto below = [&](std::uint64_t limit) {  // how many sizes are at most `limit`
    return static_cast<std::size_t>(std::upper_bound(sorted.begin(), sorted.end(), limit) -
                                    sorted.begin());
  };
  const std::uint64_t half = capacity / 2;
  std::uint64_t best = TotalBound(sorted, capacity);
  // Only the sizes themselves (and 0) change which items fall where.
  std::vector<std::uint64_t> thresholds = {0};
  for (const std::uint64_t size : sorted) {
    if (size <= half && size != thresholds.back()) thresholds.push_back(size);
  }
  const std::size_t upToHalf = below(half);
  // As a grows, the first of J3 moves up and the last of J2 moves down: two cursors.
  std::size_t small = 0;
  std::size_t upToLarge = below(capacity);
  for (const std::uint64_t a : thresholds) {
    while (small < sorted.size() && sorted[small] < a) ++small;  // J3: from a
    while (upToLarge > upToHalf && sorted[upToLarge - 1] > capacity - a) --upToLarge;
    const std::size_t large = sorted.size() - upToLarge;  // J1: above capacity - a
    const std::size_t middle = upToLarge - upToHalf;      // J2: above half, up to c - a
    const Sum middleSum = Subtract(prefix[upToLarge], prefix[upToHalf], capacity);
    const Sum smallSum = Subtract(prefix[upToHalf], prefix[small], capacity);
    // The room J2 leaves: middle * capacity - sum(J2).
    const Sum room = Subtract(Sum{static_cast<std::int64_t>(middle), 0}, middleSum, capacity);
    const std::int64_t extra = UnitsFor(Subtract(smallSum, room, capacity));
    best = std::max<std::uint64_t>(best, large + middle + static_cast<std::uint64_t>(extra));
  }
  return best;
}

std::uint64_t DualFeasibleBoundOfSorted(std::span<const std::uint64_t> sorted,
                                        std::uint64_t capacity, std::uint64_t most) {
  if (capacity == 0 || sorted.empty()) return TotalBound(sorted, capacity);
  const auto from = [&](std::uint64_t limit) {  // the first size at least `limit`
    return static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), limit) -
                                    sorted.begin());
  };
  std::vector<std::uint64_t> thresholds = {0};
  for (const std::uint64_t size : sorted) {
    if (size <= capacity / 2 && size != thresholds.back()) thresholds.push_back(size);
  }
  // Any threshold gives a bound: of many, a few thousand spread evenly do.
  constexpr std::size_t kMostThresholds = 4096;
  if (thresholds.size() > kMostThresholds) {
    const std::size_t step = thresholds.size() / kMostThresholds + 1;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < thresholds.size(); i += step) thresholds[kept++] = thresholds[i];
    thresholds.resize(kept);
  }
  std::uint64_t best = 0;
  std::vector<std::uint64_t> prefix(sorted.size() + 1, 0);  // of each size's value, in order
  for (std::uint64_t k = 1; k <= most; ++k) {
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      const std::uint64_t value = CeilOfMultiple(k + 1, sorted[i], capacity);
      prefix[i + 1] = prefix[i] + (value > 0 ? value - 1 : 0);
    }
    for (const std::uint64_t e : thresholds) {
      const std::size_t low = from(e);
      // Sizes above capacity - e: from the first at least capacity - e + 1.
      const std::size_t high = e == 0 ? sorted.size() : from(capacity - e + 1);
      const std::uint64_t sum = prefix[high] - prefix[low] + k * (sorted.size() - high);
      best = std::max(best, (sum + k - 1) / k);
    }
  }
  return best;
}
