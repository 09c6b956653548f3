#include "media/fat32_volume.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::uint64_t kSector = 512;
constexpr std::uint64_t kFats = 2;
constexpr std::uint64_t kReservedSectors = 32;
// Volumes of this many sectors or fewer are laid out without aligning to clusters.
constexpr std::uint64_t kUnalignedSectors = 8192;
// The largest volume FAT32 describes: its sector count is a 32-bit number.
constexpr std::uint64_t kMostSectors = std::numeric_limits<std::uint32_t>::max();

std::uint64_t DivideUp(std::uint64_t value, std::uint64_t by) {
  return value / by + (value % by != 0 ? 1 : 0);
}

// The sectors of a track mkfs.fat gives a file of `kib` KiB: a floppy's where the size is one,
// the SD card recommendation up to 256 MiB, then 63.
std::uint64_t SectorsPerTrack(std::uint64_t kib) {
  switch (kib) {
    case 360:
    case 720:
      return 9;
    case 1200:
      return 15;
    case 1440:
      return 18;
    case 2880:
      return 36;
  }
  const std::uint64_t sectors = kib * 2;
  if (sectors <= 4096) return 16;
  return sectors <= 524288 ? 32 : 63;
}

bool IsClusterSize(std::uint64_t bytes) {
  return bytes >= kSector && bytes <= 128 * kSector && (bytes & (bytes - 1)) == 0;
}

}  // namespace

Fat32Volume MakeFat32Volume(std::uint64_t bytes, std::uint64_t clusterBytes) {
  Fat32Volume volume;
  if (!IsClusterSize(clusterBytes)) {
    volume.refusal = Fat32Refusal::kClusterSize;
    return volume;
  }
  const std::uint64_t kib = bytes / 1024;
  const std::uint64_t cluster = clusterBytes / kSector;
  // Whole tracks of a volume no larger than FAT32 describes, its structures aligned to the
  // cluster unless it is tiny.
  std::uint64_t sectors = kib > kMostSectors / 2 ? kMostSectors : kib * 2;
  sectors -= sectors % SectorsPerTrack(kib);
  const bool aligned = sectors > kUnalignedSectors;
  const auto align = [&](std::uint64_t n) { return aligned ? DivideUp(n, cluster) * cluster : n; };
  const std::uint64_t reserved = align(kReservedSectors);
  if (sectors <= reserved) {
    volume.refusal = Fat32Refusal::kTooSmall;
    return volume;
  }
  // As many clusters as fit beside two FATs of 4 bytes for each and for the two reserved
  // entries; then the FATs in whole sectors (and clusters), and the clusters that leave.
  const std::uint64_t area = sectors - reserved;
  const std::uint64_t estimate = (area * kSector + kFats * 8) / (cluster * kSector + kFats * 4);
  const std::uint64_t fat = align(DivideUp((estimate + 2) * 4, kSector));
  const std::uint64_t clusters = area > kFats * fat ? (area - kFats * fat) / cluster : 0;
  const std::uint64_t fatHolds = fat * kSector / 4;
  if (clusters == 0 || clusters > fatHolds || clusters > kFat32MostClusters) {
    volume.refusal = clusters == 0 ? Fat32Refusal::kTooSmall : Fat32Refusal::kTooManyClusters;
    return volume;
  }
  // mkfs.fat wants 32 KiB past the start of the data area.
  const std::uint64_t dataStart = reserved + kFats * fat;
  if (std::min(kib, kMostSectors / 2) < DivideUp(dataStart, 2) + 32) {
    volume.refusal = Fat32Refusal::kTooSmall;
    return volume;
  }
  volume.sectors = sectors;
  volume.reservedSectors = static_cast<std::uint32_t>(reserved);
  volume.fatSectors = static_cast<std::uint32_t>(fat);
  volume.dataClusters = static_cast<std::uint32_t>(clusters);
  volume.tableBytes = bytes - clusters * clusterBytes;
  return volume;
}
