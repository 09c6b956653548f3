#include "media/fat32_volume.h"

#include <gtest/gtest.h>

namespace {

// Each row was made with `mkfs.fat -F 32 -s N -S 512 -C image KIB` (dosfstools 4.2) and read
// back from its boot sector (as `fsck.fat -n -v` shows it): sectors used, reserved sectors,
// sectors of each FAT and data clusters; or mkfs.fat refused it.
TEST(Fat32Volume, IsWhatMkfsFatMakes) {
  struct Case {
    std::uint64_t bytes;
    std::uint64_t cluster;
    Fat32Refusal refusal;
    std::uint64_t sectors;
    std::uint32_t reserved;
    std::uint32_t fat;
    std::uint32_t clusters;
  };
  const Case cases[] = {
      // Too small: the tables and 32 KiB past them don't fit.
      {49152, 512, Fat32Refusal::kTooSmall, 0, 0, 0, 0},
      {57344, 512, Fat32Refusal::kNone, 112, 32, 1, 78},
      // A floppy's size brings a floppy's tracks (18 sectors).
      {1474560, 512, Fat32Refusal::kNone, 2880, 32, 22, 2804},
      // Up to 8,192 sectors nothing is aligned to the cluster.
      {4194304, 4096, Fat32Refusal::kNone, 8192, 32, 8, 1018},
      {4195328, 4096, Fat32Refusal::kNone, 8192, 32, 8, 1018},
      {33554432, 512, Fat32Refusal::kNone, 65536, 32, 504, 64496},
      {268435456, 2048, Fat32Refusal::kNone, 524288, 32, 1020, 130554},
      // Reserved sectors and FATs in whole clusters.
      {268435456, 32768, Fat32Refusal::kNone, 524288, 64, 64, 8189},
      {268435456, 65536, Fat32Refusal::kNone, 524288, 128, 128, 4093},
      // Past 256 MiB, tracks of 63 sectors: the last ones are left out.
      {268436480, 2048, Fat32Refusal::kNone, 524286, 32, 1020, 130553},
      {536870912, 4096, Fat32Refusal::kNone, 1048572, 32, 1024, 130811},
      {1000000007, 8192, Fat32Refusal::kNone, 1953063, 32, 960, 121944},
      {3221225472, 32768, Fat32Refusal::kNone, 6291432, 64, 768, 98278},
      {15569256448, 32768, Fat32Refusal::kNone, 30408651, 64, 3712, 475018},
      {15569256448, 4096, Fat32Refusal::kNone, 30408651, 32, 29640, 3793667},
      {137438953472, 512, Fat32Refusal::kNone, 268435440, 32, 2064888, 264305632},
      {137438953472, 65536, Fat32Refusal::kNone, 268435440, 128, 16384, 2096894},
      {274877906944, 512, Fat32Refusal::kTooManyClusters, 0, 0, 0, 0},
      {1099511627776, 4096, Fat32Refusal::kNone, 2147483646, 32, 2093064, 267912185},
      {2199023255552, 4096, Fat32Refusal::kTooManyClusters, 0, 0, 0, 0},
      // FAT32 counts no more than 2^32 - 1 sectors; mkfs.fat leaves the rest unused.
      {2199023255552, 65536, Fat32Refusal::kNone, 4294967292, 128, 262144, 33550334},
      // No cluster but a power of two from 512 bytes to 64 KiB.
      {268435456, 0, Fat32Refusal::kClusterSize, 0, 0, 0, 0},
      {268435456, 256, Fat32Refusal::kClusterSize, 0, 0, 0, 0},
      {268435456, 3000, Fat32Refusal::kClusterSize, 0, 0, 0, 0},
      {268435456, 131072, Fat32Refusal::kClusterSize, 0, 0, 0, 0},
      {268435456, std::uint64_t{1} << 63, Fat32Refusal::kClusterSize, 0, 0, 0, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::to_string(test.bytes) + " bytes, clusters of " +
                 std::to_string(test.cluster));
    const Fat32Volume volume = MakeFat32Volume(test.bytes, test.cluster);
    EXPECT_EQ(volume.refusal, test.refusal);
    EXPECT_EQ(volume.sectors, test.sectors);
    EXPECT_EQ(volume.reservedSectors, test.reserved);
    EXPECT_EQ(volume.fatSectors, test.fat);
    EXPECT_EQ(volume.dataClusters, test.clusters);
    if (test.refusal != Fat32Refusal::kNone) continue;
    EXPECT_EQ(volume.rootCluster, 2u);
    EXPECT_EQ(volume.tableBytes, test.bytes - std::uint64_t{test.clusters} * test.cluster);
    // The data area starts after the reserved sectors and both FATs, and ends within the volume.
    EXPECT_LE((volume.reservedSectors + 2 * std::uint64_t{volume.fatSectors}) * 512 +
                  std::uint64_t{volume.dataClusters} * test.cluster,
              volume.sectors * 512);
  }
}

}  // namespace
