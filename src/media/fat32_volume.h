// A FAT32 volume as `mkfs.fat -F 32 -s N -S 512 -C FILE SIZE` makes it (dosfstools 4.2): how
// much of it its tables take and how many clusters it has for files and folders, or why it
// makes none of that size and cluster.
#pragma once

#include <cstdint>

// Why mkfs.fat makes no FAT32 volume of a size and cluster.
enum class Fat32Refusal : std::uint8_t {
  kNone,
  kClusterSize,      // a cluster is a power of two from 512 to 65,536 bytes
  kTooManyClusters,  // more than FAT32 counts: it needs a larger cluster
  kTooSmall,         // no room for the tables and a few clusters
};

struct Fat32Volume {
  Fat32Refusal refusal = Fat32Refusal::kNone;
  std::uint64_t sectors = 0;          // of 512 bytes: the whole tracks mkfs.fat uses
  std::uint32_t reservedSectors = 0;  // 32, or a cluster where a cluster is larger
  std::uint32_t fatSectors = 0;       // each of the two FATs
  std::uint32_t dataClusters = 0;     // all the data area's, the root folder's first
  std::uint32_t rootCluster = 2;
  // The bytes before the data area and after its last whole cluster.
  std::uint64_t tableBytes = 0;
};

// The volume mkfs.fat makes in a file of `bytes` (its whole KiB, as -C takes them) with
// clusters of `clusterBytes`. Never fails: a size and cluster it can't make are said in
// `refusal`, with no clusters.
Fat32Volume MakeFat32Volume(std::uint64_t bytes, std::uint64_t clusterBytes);

// The largest number of clusters FAT32 counts, and the fewest that make a volume FAT32 to
// Windows (with fewer it is taken for FAT16; mkfs.fat warns but makes it).
constexpr std::uint32_t kFat32MostClusters = 0x0FFFFFF5;
constexpr std::uint32_t kFat32FewestClusters = 65525;
