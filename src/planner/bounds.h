// Lower bounds on the number of units any plan needs: what proves a plan the fewest possible.
#pragma once

#include <cstdint>
#include <span>

// The total of the sizes over the capacity, rounded up. Every size is at most `capacity`.
std::uint64_t TotalBound(std::span<const std::uint64_t> sizes, std::uint64_t capacity);

// The same for sizes added one at a time: whole capacities and a remainder, so that no total
// overflows.
struct SizeTotal {
  std::uint64_t units = 0;
  std::uint64_t rest = 0;  // below the capacity
};
void AddToTotal(SizeTotal* total, std::uint64_t size, std::uint64_t capacity);
std::uint64_t TotalBound(const SizeTotal& total);

// Martello and Toth's L2: for each a up to half the capacity, the items larger than
// capacity - a need a unit each, those above half one each too, and the items from a up to
// half need whatever room those leave them short of. At least TotalBound.
std::uint64_t MartelloTothBound(std::span<const std::uint64_t> sizes, std::uint64_t capacity);

// The same for sizes already sorted from the smallest up.
std::uint64_t MartelloTothBoundOfSorted(std::span<const std::uint64_t> ascending,
                                        std::uint64_t capacity);

// Fekete and Schepers' bounds from dual feasible functions, on sizes sorted from the smallest up:
// for k up to `most` and each threshold e up to half the capacity, sizes above capacity - e count
// k, sizes below e nothing, the others ceil((k + 1) * size / capacity) - 1; no unit holds more
// than k, so the total over k, rounded up, is a bound. Catches what L2 misses where many sizes lie
// between a third and two thirds of a unit.
std::uint64_t DualFeasibleBoundOfSorted(std::span<const std::uint64_t> ascending,
                                        std::uint64_t capacity, std::uint64_t most);
