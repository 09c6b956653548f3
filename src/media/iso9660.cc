// ISO 9660 with Rock Ridge and Joliet, as the README's recipe writes it (`xorriso -as mkisofs
// -r -J -joliet-long`, measured record by record). Every unit's image is its data in whole
// blocks, each folder's records in both trees, the path tables, the volume descriptors and the
// padding. A file of several names (hard links, links followed) is stored once, with a record
// for each name, as xorriso stores it when it follows links.
//
// The model keeps no cache of its own: the folder tree's caches and their rule are in
// folder_tree.h.
#include "media/iso9660.h"

#include <algorithm>
#include <string_view>

#include "job/arithmetic.h"
#include "media/folder_tree.h"
#include "text/utf8.h"

namespace {

// - a record is 33 bytes and the name, padded to even, then the Rock Ridge entries PX (36), TF
//   (26) and NM (5 and the name's bytes), the whole padded to even and at most 254 bytes; a
//   record that would be longer is filled to 254 with a CE entry (28) and the name's first
//   bytes, and a continuation area holds another NM (5) with the rest;
// - "." and ".." are 102 bytes each, the image's own "." 136, and its continuation area holds
//   the 237-byte ER entry;
// - a Joliet record is 33 bytes and the name in UCS-2, padded to even: at most 103 characters,
//   104 for a file whose name has an extension; a character beyond the BMP is one ("_"), and so
//   is each byte that is not UTF-8;
// - a path table entry is 8 bytes and the folder's name, padded to even.
// Folders of any depth stay where they are.
constexpr std::uint32_t kRecordBase = 33;
constexpr std::uint32_t kRockRidge = 36 + 26 + 5;
constexpr std::uint32_t kRecordLimit = 254;
constexpr std::uint32_t kContinuation = 28;
constexpr std::uint32_t kNameEntry = 5;
constexpr std::uint32_t kDotRecord = 102;
constexpr std::uint32_t kRootDotRecord = 136;
constexpr std::uint32_t kExtensionsEntry = 237;
constexpr std::uint32_t kJolietDot = 34;
constexpr std::uint32_t kJolietChars = 103;
// Before the tree: 16 blocks of system area, the three volume descriptors and a block; after
// the data: the 150 blocks of padding. File data never starts before block 33.
constexpr std::uint64_t kLeadingBlocks = 20;
constexpr std::uint64_t kTrailingBlocks = 150;
constexpr std::uint64_t kFirstDataBlock = 33;

std::uint32_t Even(std::uint32_t n) {
  return n + (n & 1u);
}

// Blocks taken by `count` records of `bytes` in all that never span a block: each block but the
// last is left with less room than the record that follows, and holds at least as many records
// as fit it at the largest.
std::uint64_t BlocksFor(std::uint64_t bytes, std::uint64_t largest, std::uint64_t count) {
  if (bytes == 0) return 0;
  return std::min(1 + (bytes - 1) / (kIsoBlock + 1 - largest),
                  DivideUp(count, kIsoBlock / largest));
}

// Level 1 names are 8.3 (and ";1" for a file; a folder's extension too), level 3 ones up to 31
// characters; a name that collides with another is numbered, which can lengthen a short one by
// up to four characters.
std::uint32_t IsoIdLength(std::string_view name, bool folder, bool level3) {
  const std::uint32_t length = static_cast<std::uint32_t>(name.size());
  if (level3) return folder ? std::min(31u, length + 4) : std::min(31u, length + 4) + 1 + 2;
  const std::size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string_view::npos && dot > 0;
  const std::uint32_t base = hasExtension ? static_cast<std::uint32_t>(dot) : length;
  const std::uint32_t extension = hasExtension ? length - base - 1 : 0;
  if (folder) return std::min(8u, base + 4) + (hasExtension ? 1 + std::min(3u, extension) : 0);
  return std::min(8u, base + 4) + 1 + std::min(3u, extension) + 2;
}

// The characters of a Joliet name, cut as the recipe cuts them: the recipe reads names as
// UTF-8, and a byte of no valid sequence becomes a character ("_") of its own.
std::uint32_t JolietChars(std::string_view name, bool folder) {
  std::uint32_t chars = 0;
  for (std::size_t at = 0; at < name.size(); ++chars) {
    at += std::max<std::size_t>(1, Utf8SequenceAt(name, at));
  }
  const bool extension = !folder && name.find('.') != std::string_view::npos;
  return std::min(kJolietChars + (extension ? 1 : 0), chars);
}

void IsoRecord(std::string_view name, bool folder, bool level3, std::uint32_t* record,
               std::uint32_t* spill) {
  const std::uint32_t base = Even(kRecordBase + IsoIdLength(name, folder, level3));
  const auto nameBytes = static_cast<std::uint32_t>(name.size());
  const std::uint32_t full = base + Even(kRockRidge + nameBytes);
  if (full <= kRecordLimit) {
    *record = full;
    *spill = 0;
  } else {
    // The record holds as much of the name as fits beside the CE entry.
    const std::uint32_t inRecord = kRecordLimit - base - kRockRidge - kContinuation;
    *record = kRecordLimit;
    *spill = kNameEntry + nameBytes - inRecord;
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

  // One folder of one unit: the bytes, the number and the largest of its records in each tree.
  // Records never span a block, so a folder takes at most one block per (block - largest + 1)
  // bytes, and one per (block / largest) records; the blocks are worked out when the tally
  // changes and kept with it.
  struct Tally {
    std::uint32_t iso[2] = {};
    std::uint32_t isoLargest[2] = {};
    std::uint32_t spill[2] = {};
    std::uint32_t spillLargest[2] = {};
    std::uint32_t records = 0;     // in each tree
    std::uint32_t spills[2] = {};  // pieces of continuation areas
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
  };

  static Cost NameCost(std::string_view name, bool folder, std::uint64_t extents) {
    Cost cost;
    for (int level = 0; level < 2; ++level) {
      IsoRecord(name, folder, level == 1, &cost.iso[level], &cost.spill[level]);
    }
    cost.joliet = Even(kRecordBase + 2 * JolietChars(name, folder));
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

  // A file of less than 4 GiB is one extent, even one larger than an extent's limit.
  std::uint64_t Extents(std::uint64_t size) const {
    return size > kIsoFileLimit ? DivideUp(size, kIsoExtentLimit) : 1;
  }

  Cost FileCost(std::string_view name, std::uint64_t extents) const {
    return NameCost(name, false, extents);
  }

  // The tally a folder starts with: its "." and "..".
  Tally NewFolder(bool unitFolder, std::int32_t) const {
    Tally tally;
    for (int level = 0; level < 2; ++level) {
      tally.iso[level] = (unitFolder ? kRootDotRecord : kDotRecord) + kDotRecord;
      tally.isoLargest[level] = unitFolder ? kRootDotRecord : kDotRecord;
      tally.spill[level] = unitFolder ? kExtensionsEntry : 0;
      tally.spillLargest[level] = tally.spill[level];
      tally.spills[level] = unitFolder ? 1 : 0;
    }
    tally.records = 2;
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
  void ReachFolder(Totals* totals, Tally* parent, std::string_view name, std::int32_t) const {
    AddName(parent, NameCost(name, true, 1));
    for (int level = 0; level < 2; ++level) {
      totals->isoPath[level] += 8 + Even(IsoIdLength(name, true, level == 1));
    }
    totals->jolietPath += 8 + 2 * JolietChars(name, true);
  }

  void AddName(Tally* tally, const Cost& cost) const {
    for (int level = 0; level < 2; ++level) {
      tally->iso[level] += cost.iso[level];
      tally->isoLargest[level] = std::max(tally->isoLargest[level], cost.iso[level] / cost.records);
      tally->spill[level] += cost.spill[level];
      tally->spillLargest[level] =
          std::max(tally->spillLargest[level], cost.spill[level] / cost.records);
      if (cost.spill[level] != 0) tally->spills[level] += cost.records;
    }
    tally->records += cost.records;
    tally->joliet += cost.joliet;
    tally->jolietLargest = std::max(tally->jolietLargest, cost.joliet / cost.records);
  }

  void CountBlocks(Tally* tally) const {
    for (int level = 0; level < 2; ++level) {
      tally->blocks[level] = static_cast<std::uint32_t>(
          BlocksFor(tally->iso[level], tally->isoLargest[level], tally->records) +
          BlocksFor(tally->spill[level], tally->spillLargest[level], tally->spills[level]));
    }
    tally->jolietBlocks =
        static_cast<std::uint32_t>(BlocksFor(tally->joliet, tally->jolietLargest, tally->records));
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
    const int level = unit.largeFile ? 1 : 0;
    // Path tables L and M for each tree; then the file data, after the tree and a block.
    const std::uint64_t isoTable = DivideUp(unit.isoPath[level], kIsoBlock);
    const std::uint64_t jolietTable = DivideUp(unit.jolietPath, kIsoBlock);
    const std::uint64_t data = DivideUp(unit.data, kIsoBlock);
    const std::uint64_t blocks =
        std::max(kFirstDataBlock, kLeadingBlocks + unit.isoBlocks[level] + 2 * isoTable +
                                      unit.jolietBlocks + 2 * jolietTable) +
        data + kTrailingBlocks;
    return SaturatingMultiply(blocks, kIsoBlock);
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
