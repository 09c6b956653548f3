// ISO 9660 with Rock Ridge and Joliet, as xorriso and genisoimage write it (measured with
// both). Every unit's image is its data in whole blocks, each folder's records in both trees,
// the path tables, the volume descriptors and the padding.
//
// The model keeps no cache of its own: the folder tree's caches and their rule are in
// folder_tree.h.
#include "media/iso9660.h"

#include <algorithm>
#include <string_view>

#include "job/arithmetic.h"
#include "media/folder_tree.h"
#include "text/path_names.h"

namespace {

// - a record is 33 bytes and the name, padded to even, then the Rock Ridge entries RR (5,
//   genisoimage only), PX (36), TF (26) and NM (5 and the name's bytes), the whole padded to
//   even and at most 254 bytes; what doesn't fit goes to a continuation area (a CE entry of 28);
// - "." and ".." are 102 bytes each, the image's own "." 136, and its continuation area holds
//   the 237-byte ER entry;
// - a Joliet record is 33 bytes and the name in UCS-2 (at most 64 characters), padded to even;
// - a path table entry is 8 bytes and the folder's name, padded to even.
constexpr std::uint32_t kRecordBase = 33;
constexpr std::uint32_t kRockRidge = 5 + 36 + 26 + 5;
constexpr std::uint32_t kRecordLimit = 254;
// genisoimage moves entries to a continuation area well before the limit; above this, a record
// is counted at the limit and all its entries as continued.
constexpr std::uint32_t kInlineLimit = 200;
constexpr std::uint32_t kContinuation = 28;
constexpr std::uint32_t kDotRecord = 102;
constexpr std::uint32_t kRootDotRecord = 136;
constexpr std::uint32_t kExtensionsEntry = 237;
constexpr std::uint32_t kJolietDot = 34;
constexpr std::uint32_t kJolietChars = 64;
// genisoimage's relocation of deep folders: CL in the old place, PL in the moved folder's "..",
// RE in its record in rr_moved, and rr_moved's own record (at most this) in the image's folder.
constexpr std::int32_t kDeepestFolder = 8;
constexpr std::uint32_t kChildLink = 12;
constexpr std::uint32_t kParentLink = 12;
constexpr std::uint32_t kRelocated = 4;
constexpr std::uint32_t kMovedFolderRecord = 122;
// Before the tree: 16 blocks of system area and the volume descriptors (three, and
// genisoimage's version block); after the data: the 150 blocks both tools pad with. xorriso
// starts file data one block after its tree, never before block 33.
constexpr std::uint64_t kLeadingBlocks = 20;
constexpr std::uint64_t kTrailingBlocks = 150;
constexpr std::uint64_t kFirstDataBlock = 33;

std::uint32_t Even(std::uint32_t n) {
  return n + (n & 1u);
}

// Blocks taken by records that never span a block.
std::uint64_t BlocksFor(std::uint64_t bytes, std::uint64_t largest) {
  if (bytes == 0) return 0;
  return 1 + (bytes - 1) / (kIsoBlock + 1 - largest);
}

// Level 1 names are 8.3 (and ";1" for a file), level 3 ones up to 31 characters; a name that
// collides with another is numbered, which can lengthen a short one by up to four characters.
std::uint32_t IsoIdLength(std::string_view name, bool folder, bool level3) {
  const std::uint32_t length = static_cast<std::uint32_t>(name.size());
  if (folder) return std::min(level3 ? 31u : 8u, length + 4);
  if (level3) return std::min(31u, length + 4) + 1 + 2;
  const std::size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string_view::npos && dot > 0;
  const std::uint32_t base = hasExtension ? static_cast<std::uint32_t>(dot) : length;
  const std::uint32_t extension = hasExtension ? length - base - 1 : 0;
  return std::min(8u, base + 4) + 1 + std::min(3u, extension) + 2;
}

void IsoRecord(std::string_view name, bool folder, bool level3, std::uint32_t* record,
               std::uint32_t* spill) {
  const std::uint32_t id = IsoIdLength(name, folder, level3);
  const std::uint32_t full =
      Even(Even(kRecordBase + id) + kRockRidge + static_cast<std::uint32_t>(name.size()));
  if (full <= kInlineLimit) {
    *record = full;
    *spill = 0;
  } else {
    *record = kRecordLimit;
    *spill = kRockRidge + static_cast<std::uint32_t>(name.size()) + kContinuation;
  }
}

struct IsoFormat {
  // What one name costs in the folder that holds it: the ISO 9660 record with its Rock Ridge
  // entries, for level 1 names (index 0) and for the longer level 3 names an image with a file
  // of 4 GiB or more needs (index 1); the Rock Ridge bytes that don't fit the record and go to
  // a continuation area; and the Joliet record. A file in several extents has a record for
  // each, all of one size, and a block may end between any two of them.
  struct Cost {
    std::uint32_t iso[2] = {};
    std::uint32_t spill[2] = {};
    std::uint32_t joliet = 0;
    std::uint32_t records = 1;
  };

  // One folder of one unit: the bytes and the largest of its records in each tree. Records never
  // span a block, so a folder takes at most one block per (block - largest + 1) bytes; the blocks
  // are worked out when the tally changes and kept with it.
  struct Tally {
    std::uint32_t iso[2] = {};
    std::uint32_t isoLargest[2] = {};
    std::uint32_t spill[2] = {};
    std::uint32_t spillLargest[2] = {};
    std::uint32_t joliet = 0;
    std::uint32_t jolietLargest = 0;
    std::uint32_t blocks[2] = {};  // records and continuation areas, at each level
    std::uint32_t jolietBlocks = 0;
  };

  // One unit's totals, kept up to date record by record.
  struct Totals {
    bool opened = false;     // holds a file: its folder and the source's own path are counted
    bool largeFile = false;  // holds a file of 4 GiB or more
    std::uint64_t data = 0;  // file data in whole blocks
    std::uint64_t isoBlocks[2] = {};  // folder and continuation blocks of the ISO 9660 tree
    std::uint64_t jolietBlocks = 0;
    std::uint64_t isoPath[2] = {};  // path table bytes
    std::uint64_t jolietPath = 0;
    // Folders 8 or more deep, which genisoimage moves into a folder "rr_moved" at the top.
    std::uint64_t moved = 0;
    std::uint64_t movedBytes = 0;
    std::uint64_t movedLargest = 0;
  };

  static Cost NameCost(std::string_view name, bool folder, std::uint64_t extents) {
    Cost cost;
    for (int level = 0; level < 2; ++level) {
      IsoRecord(name, folder, level == 1, &cost.iso[level], &cost.spill[level]);
    }
    cost.joliet = Even(kRecordBase + 2 * std::min(kJolietChars, Utf16Length(name)));
    const auto records =
        static_cast<std::uint32_t>(std::clamp<std::uint64_t>(extents, 1, std::uint64_t{1} << 16));
    for (int level = 0; level < 2; ++level) {
      cost.iso[level] *= records;
      cost.spill[level] *= records;
    }
    cost.joliet *= records;
    cost.records = records;
    return cost;
  }

  std::uint64_t Extents(std::uint64_t size) const {
    return std::max<std::uint64_t>(1, DivideUp(size, kIsoExtentLimit));
  }

  Cost FileCost(std::string_view name, std::uint64_t extents) const {
    return NameCost(name, false, extents);
  }

  // The tally a folder starts with: its "." and "..".
  Tally NewFolder(bool unitFolder, std::int32_t depth) const {
    const bool moved = depth >= kDeepestFolder;
    Tally tally;
    for (int level = 0; level < 2; ++level) {
      tally.iso[level] =
          (unitFolder ? kRootDotRecord : kDotRecord) + kDotRecord + (moved ? kParentLink : 0);
      tally.isoLargest[level] =
          unitFolder ? kRootDotRecord : kDotRecord + (moved ? kParentLink : 0);
      tally.spill[level] = unitFolder ? kExtensionsEntry : 0;
      tally.spillLargest[level] = tally.spill[level];
    }
    tally.joliet = 2 * kJolietDot;
    tally.jolietLargest = kJolietDot;
    return tally;
  }

  // The image's own folder: its path table entries.
  void ReachRoot(Totals* totals) const {
    for (int level = 0; level < 2; ++level) totals->isoPath[level] += 10;
    totals->jolietPath += 10;
  }

  // A folder the unit gains: its records in its parent and its path table entries.
  void ReachFolder(Totals* totals, Tally* parent, std::string_view name, std::int32_t depth) const {
    Cost cost = NameCost(name, true, 1);
    if (depth >= kDeepestFolder) {
      for (int level = 0; level < 2; ++level) cost.iso[level] += kChildLink;
      ++totals->moved;
      const std::uint64_t record = std::max(cost.iso[0], cost.iso[1]) + kRelocated;
      totals->movedBytes += record;
      totals->movedLargest = std::max(totals->movedLargest, record);
    }
    AddName(parent, cost);
    for (int level = 0; level < 2; ++level) {
      totals->isoPath[level] += 8 + Even(IsoIdLength(name, true, level == 1));
    }
    totals->jolietPath += 8 + 2 * std::min(kJolietChars, Utf16Length(name));
  }

  void AddName(Tally* tally, const Cost& cost) const {
    for (int level = 0; level < 2; ++level) {
      tally->iso[level] += cost.iso[level];
      tally->isoLargest[level] = std::max(tally->isoLargest[level], cost.iso[level] / cost.records);
      tally->spill[level] += cost.spill[level];
      tally->spillLargest[level] =
          std::max(tally->spillLargest[level], cost.spill[level] / cost.records);
    }
    tally->joliet += cost.joliet;
    tally->jolietLargest = std::max(tally->jolietLargest, cost.joliet / cost.records);
  }

  void CountBlocks(Tally* tally) const {
    for (int level = 0; level < 2; ++level) {
      tally->blocks[level] =
          static_cast<std::uint32_t>(BlocksFor(tally->iso[level], tally->isoLargest[level]) +
                                     BlocksFor(tally->spill[level], tally->spillLargest[level]));
    }
    tally->jolietBlocks =
        static_cast<std::uint32_t>(BlocksFor(tally->joliet, tally->jolietLargest));
  }

  // Moves a unit's totals from a folder's old tally to its new one.
  void Retally(Totals* unit, const Tally* before, const Tally& after) const {
    for (int level = 0; level < 2; ++level) {
      unit->isoBlocks[level] += after.blocks[level];
      if (before != nullptr) unit->isoBlocks[level] -= before->blocks[level];
    }
    unit->jolietBlocks += after.jolietBlocks;
    if (before != nullptr) unit->jolietBlocks -= before->jolietBlocks;
  }

  // A folder the unit lacks brings at least its own block of records in each tree.
  void AddLeastFolder(Totals* totals) const {
    for (int level = 0; level < 2; ++level) ++totals->isoBlocks[level];
    ++totals->jolietBlocks;
  }

  std::uint64_t SizeOf(const Totals& unit) const {
    const std::uint64_t blocks = ImageBlocks(unit);
    return blocks > kSaturated / kIsoBlock ? kSaturated : blocks * kIsoBlock;
  }

  static std::uint64_t ImageBlocks(const Totals& unit) {
    const int level = unit.largeFile ? 1 : 0;
    std::uint64_t folders = unit.isoBlocks[level];
    std::uint64_t isoPath = unit.isoPath[level];
    if (unit.moved != 0) {
      // rr_moved: its own "." and "..", the moved folders' records, and its record and path
      // table entry; counted with a block to spare for its record in the image's folder.
      folders += BlocksFor(2 * kDotRecord + unit.movedBytes,
                           std::max<std::uint64_t>(kDotRecord, unit.movedLargest)) +
                 DivideUp(kMovedFolderRecord, kIsoBlock);
      isoPath += 8 + 8;
    }
    const std::uint64_t isoTable = DivideUp(isoPath, kIsoBlock);
    const std::uint64_t jolietTable = DivideUp(unit.jolietPath, kIsoBlock);
    const std::uint64_t data = DivideUp(unit.data, kIsoBlock);
    // genisoimage: each path table in an even number of blocks, L and M for each tree.
    const std::uint64_t genisoimage = kLeadingBlocks + 2 * (isoTable + (isoTable & 1)) +
                                      2 * (jolietTable + (jolietTable & 1)) + folders +
                                      unit.jolietBlocks + data + kTrailingBlocks;
    const std::uint64_t xorriso =
        std::max(kFirstDataBlock,
                 kLeadingBlocks + folders + 2 * isoTable + unit.jolietBlocks + 2 * jolietTable) +
        data + kTrailingBlocks;
    return std::max(genisoimage, xorriso);
  }
};

}  // namespace

std::unique_ptr<MediumModel> MakeIsoModel(const Settings& settings, const Catalogue& catalogue) {
  return std::make_unique<TreeModel<IsoFormat>>(settings, catalogue, IsoFormat{});
}

std::uint64_t IsoLoneFileOverhead(std::uint64_t size, std::int32_t depth) {
  const std::uint64_t folders = static_cast<std::uint64_t>(depth) + 1;
  return (kLeadingBlocks + kTrailingBlocks + kFirstDataBlock + 8 * (folders + 4) +
          4 * DivideUp(size, kIsoExtentLimit)) *
         kIsoBlock;
}
