// Byte counts that never wrap: a cluster or unit size the user typed may be anything up to
// 2^64 - 1, and a sum that wrapped would make a full unit look empty.
#pragma once

#include <cstdint>
#include <limits>

inline constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

inline std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > kSaturated - b ? kSaturated : a + b;
}

inline std::uint64_t SaturatingMultiply(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > kSaturated / b ? kSaturated : a * b;
}

inline std::uint64_t DivideUp(std::uint64_t value, std::uint64_t by) {
  return value / by + (value % by != 0 ? 1 : 0);
}

// `size` rounded up to a whole number of `cluster`s (0: not rounded), saturating instead of
// wrapping.
inline std::uint64_t RoundUp(std::uint64_t size, std::uint64_t cluster) {
  if (cluster == 0 || size % cluster == 0) return size;
  return SaturatingMultiply(size / cluster + 1, cluster);
}
