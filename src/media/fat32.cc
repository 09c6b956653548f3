// FAT32, as mkfs.fat makes a volume of the unit's size: every file's data in whole clusters,
// every folder's entries (32 bytes a name and one more per 13 characters of a long name, "."
// and "..", the volume label in the root) in whole clusters, at least one each, and the
// volume's own tables (fat32_volume.cc).
//
// The model keeps no cache of its own: the folder tree's caches and their rule are in
// folder_tree.h.
#include "media/fat32.h"

#include <algorithm>

#include "job/arithmetic.h"
#include "media/fat32_volume.h"
#include "media/folder_tree.h"
#include "text/path_names.h"

namespace {

constexpr std::uint64_t kFatEntry = 32;

// The cluster of a volume: the command line gives FAT32's own where -t gives none.
std::uint64_t FatCluster(std::uint64_t cluster) {
  return cluster != 0 ? cluster : kFat32DefaultCluster;
}

// What a FAT32 volume of the unit's size holds besides the clusters of files and folders: its
// tables and the sectors no cluster fills. Nothing where mkfs.fat makes no such volume (the plan
// says so): it is planned as clusters alone.
std::uint64_t Fat32Tables(std::uint64_t unitSize, std::uint64_t cluster) {
  const Fat32Volume volume = MakeFat32Volume(unitSize, cluster);
  return volume.refusal == Fat32Refusal::kNone ? volume.tableBytes : 0;
}

// A FAT short name: up to 8 and 3 upper-case characters, no long-name entries needed.
bool IsShortFatName(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::size_t base = dot == std::string_view::npos ? name.size() : dot;
  const std::size_t extension = dot == std::string_view::npos ? 0 : name.size() - dot - 1;
  if (base == 0 || base > 8 || extension > 3 || (dot != std::string_view::npos && extension == 0)) {
    return false;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (i == dot) continue;
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

struct FatFormat {
  std::uint64_t cluster;
  std::uint64_t tables;  // the volume's own, for a volume of the unit's size

  struct Cost {
    std::uint32_t bytes = 0;  // folder entries
  };
  struct Tally {
    std::uint64_t bytes = 0;
    std::uint64_t clusters = 0;  // worked out when the tally changes and kept with it
  };
  struct Totals {
    bool opened = false;
    bool largeFile = false;      // never: FAT32 holds no file of 4 GiB or more
    std::uint64_t data = 0;      // file data in whole clusters
    std::uint64_t clusters = 0;  // the folders'
  };

  std::uint64_t Extents(std::uint64_t) const { return 1; }

  Cost FileCost(std::string_view name, std::uint64_t) const { return Cost{FatNameBytes(name)}; }

  // The unit's own folder is the volume's root: no "." or "..", but a volume label.
  Tally NewFolder(bool unitFolder, std::int32_t) const {
    return Tally{(unitFolder ? 1 : 2) * kFatEntry, 0};
  }

  void ReachRoot(Totals*) const {}

  void ReachFolder(Totals*, Tally* parent, std::string_view name, std::int32_t) const {
    AddName(parent, Cost{FatNameBytes(name)});
  }

  void AddName(Tally* tally, const Cost& cost) const { tally->bytes += cost.bytes; }

  void CountBlocks(Tally* tally) const {
    tally->clusters = std::max<std::uint64_t>(1, DivideUp(tally->bytes, cluster));
  }

  void Retally(Totals* unit, const Tally* before, const Tally& after) const {
    unit->clusters += after.clusters;
    if (before != nullptr) unit->clusters -= before->clusters;
  }

  // A folder the unit lacks brings at least its own cluster.
  void AddLeastFolder(Totals* totals) const { ++totals->clusters; }

  std::uint64_t SizeOf(const Totals& unit) const {
    // A unit fits when its clusters fit those of a volume of the unit's size.
    return SaturatingAdd(SaturatingAdd(unit.data, SaturatingMultiply(unit.clusters, cluster)),
                         tables);
  }
};

}  // namespace

std::uint32_t FatNameBytes(std::string_view name) {
  const std::uint64_t longName = IsShortFatName(name) ? 0 : DivideUp(Utf16Length(name), 13);
  return static_cast<std::uint32_t>((1 + longName) * kFatEntry);
}

std::unique_ptr<MediumModel> MakeFat32Model(const Settings& settings, const Catalogue& catalogue) {
  const std::uint64_t cluster = FatCluster(settings.clusterSize);
  return std::make_unique<TreeModel<FatFormat>>(
      settings, catalogue, FatFormat{cluster, Fat32Tables(settings.unitSize, cluster)});
}

std::uint64_t FatLoneFileOverhead(const Settings& settings, std::int32_t depth) {
  const std::uint64_t cluster = FatCluster(settings.clusterSize);
  const std::uint64_t folders = static_cast<std::uint64_t>(depth) + 1;
  const std::uint64_t clusters = SaturatingMultiply(
      folders + 1, SaturatingMultiply(DivideUp(kFatEntry * 40, cluster), cluster));
  return SaturatingAdd(clusters, Fat32Tables(settings.unitSize, cluster));
}
