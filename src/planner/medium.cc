#include "planner/medium.h"

#include <algorithm>

#include "catalogue/scan.h"
#include "media/fat32_volume.h"
#include "planner/fit.h"

namespace {

constexpr std::uint64_t kSaturated = UINT64_MAX;

// ISO 9660 with Rock Ridge and Joliet, as the README's recipe writes it (`xorriso -as mkisofs
// -r -J -joliet-long`, measured record by record):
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
// Folders of any depth stay where they are (no "rr_moved").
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
// FAT: 32-byte entries; a long name takes one more per 13 UTF-16 characters; a folder's "."
// and ".." two; the root holds a volume label.
constexpr std::uint64_t kFatEntry = 32;

std::uint32_t Even(std::uint32_t n) {
  return n + (n & 1u);
}

std::uint64_t DivideUp(std::uint64_t value, std::uint64_t by) {
  return value / by + (value % by != 0 ? 1 : 0);
}

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > kSaturated - b ? kSaturated : a + b;
}

// Blocks taken by `count` records of `bytes` in all that never span a block: each block but the
// last is left with less room than the record that follows, and holds at least as many records
// as fit it at the largest.
std::uint64_t BlocksFor(std::uint64_t bytes, std::uint64_t largest, std::uint64_t count) {
  if (bytes == 0) return 0;
  return std::min(1 + (bytes - 1) / (kIsoBlock + 1 - largest),
                  DivideUp(count, kIsoBlock / largest));
}

std::uint32_t Utf16Length(std::string_view name) {
  std::uint32_t length = 0;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c & 0xC0) != 0x80) length += c >= 0xF0 ? 2 : 1;  // a character beyond the BMP: two
  }
  return length;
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

// The length of the UTF-8 sequence at `at`, or 0 where none is valid there.
std::size_t Utf8SequenceAt(std::string_view name, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return i < name.size() ? static_cast<unsigned char>(name[i]) : 0u;
  };
  const auto follows = [&](std::size_t i, unsigned low, unsigned high) {
    return byte(i) >= low && byte(i) <= high;
  };
  const unsigned lead = byte(at);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return follows(at + 1, 0x80, 0xBF) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : 0xBF;
    return follows(at + 1, low, high) && follows(at + 2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
    return follows(at + 1, low, high) && follows(at + 2, 0x80, 0xBF) && follows(at + 3, 0x80, 0xBF)
               ? 4
               : 0;
  }
  return 0;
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

std::size_t SlotOf(const MediumModel& model, const FolderEntry& folder) {
  return model.sourceEnds.size() + static_cast<std::size_t>(folder.index);
}

void AddName(FolderTally* tally, const NameCost& cost) {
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
  tally->fat += cost.fat;
}

// The tally a folder starts with: its "." and "..".
FolderTally NewFolderTally(bool unitFolder) {
  FolderTally tally;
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
  // The unit's own folder is the volume's root: no "." or "..", but a volume label.
  tally.fat = (unitFolder ? 1 : 2) * kFatEntry;
  return tally;
}

// What a FAT32 volume of the unit's size holds besides the clusters of files and folders: its
// tables and the sectors no cluster fills. Nothing where mkfs.fat makes no such volume (the
// plan says so): it is planned as clusters alone.
std::uint64_t Fat32Tables(std::uint64_t unitSize, std::uint64_t clusterSize) {
  const Fat32Volume volume = MakeFat32Volume(unitSize, clusterSize);
  return volume.refusal == Fat32Refusal::kNone ? volume.tableBytes : 0;
}

std::uint64_t FatClusters(const MediumModel& model, std::uint64_t bytes) {
  return std::max<std::uint64_t>(1, DivideUp(bytes, model.clusterSize));
}

// Works out what a changed tally takes, kept with it so that it is not worked out again when
// the tally is replaced.
void CountBlocks(const MediumModel& model, FolderTally* tally) {
  for (int level = 0; level < 2; ++level) {
    tally->blocks[level] = static_cast<std::uint32_t>(
        BlocksFor(tally->iso[level], tally->isoLargest[level], tally->records) +
        BlocksFor(tally->spill[level], tally->spillLargest[level], tally->spills[level]));
  }
  tally->jolietBlocks =
      static_cast<std::uint32_t>(BlocksFor(tally->joliet, tally->jolietLargest, tally->records));
  if (model.fileSystem == FileSystem::kFat32) tally->fatClusters = FatClusters(model, tally->fat);
}

// Moves a unit's totals from a folder's old tally to its new one.
void Retally(UnitTally* unit, const FolderTally* before, const FolderTally& after) {
  for (int level = 0; level < 2; ++level) {
    unit->isoBlocks[level] += after.blocks[level];
    if (before != nullptr) unit->isoBlocks[level] -= before->blocks[level];
  }
  unit->jolietBlocks += after.jolietBlocks;
  if (before != nullptr) unit->jolietBlocks -= before->jolietBlocks;
  unit->fatClusters += after.fatClusters;
  if (before != nullptr) unit->fatClusters -= before->fatClusters;
}

const FolderTally* FindTally(const MediumModel& model, std::size_t slot, int unit) {
  for (const auto& [at, tally] : model.folders[slot]) {
    if (at == unit) return &tally;
  }
  return nullptr;
}

// The tally of a slot as the pending changes leave it, or null where the unit lacks it.
FolderTally* PendingTally(MediumModel* model, std::size_t slot) {
  for (MediumModel::Change& change : model->pending) {
    if (change.slot == slot) return &change.tally;
  }
  return nullptr;
}

// A folder of a unit: its name, how deep it lies, and the slot of the folder that holds it.
struct SlotInfo {
  std::string_view name;
  std::int32_t depth = 0;
  bool hasParent = false;
  std::size_t parent = 0;
};

// Slots up to the source's depth are the source's own path (the unit's folder at 0); the
// source's folders come after.
SlotInfo InfoOf(const MediumModel& model, std::size_t slot, const FolderEntry* folder) {
  SlotInfo info;
  const std::size_t sourceDepth = model.sourceEnds.size();
  if (slot <= sourceDepth) {
    info.depth = static_cast<std::int32_t>(slot);
    info.hasParent = slot > 0;
    if (slot > 0) {
      info.name = NameAt(model.source, model.sourceEnds, slot - 1);
      info.parent = slot - 1;
    }
    return info;
  }
  info.name = std::string_view(folder->path).substr(folder->nameAt);
  info.depth = folder->depth;
  info.hasParent = true;
  info.parent = SlotOf(model, *folder->parent);
  return info;
}

// A folder's tally among the pending changes, copied there from the unit's tallies where the
// unit holds it already; null where it doesn't.
FolderTally* Touch(MediumModel* model, int unit, std::size_t slot) {
  if (FolderTally* pending = PendingTally(model, slot)) return pending;
  const FolderTally* current = FindTally(*model, slot, unit);
  if (current == nullptr) return nullptr;
  model->pending.push_back({slot, *current});
  return &model->pending.back().tally;
}

// Plans the changes that bring a folder, and any folder above it the unit lacks, into the
// unit: the folder's own "." and "..", its record in its parent and its path table entries.
void Reach(MediumModel* model, int unit, UnitTally* totals, std::size_t slot,
           const FolderEntry* folder) {
  if (Touch(model, unit, slot) != nullptr) return;
  const SlotInfo info = InfoOf(*model, slot, folder);
  if (!info.hasParent) {
    for (int level = 0; level < 2; ++level) totals->isoPath[level] += 10;
    totals->jolietPath += 10;
  } else {
    Reach(model, unit, totals, info.parent, folder != nullptr ? folder->parent : nullptr);
    AddName(PendingTally(model, info.parent), CostOfName(info.name, true));
    for (int level = 0; level < 2; ++level) {
      totals->isoPath[level] += 8 + Even(IsoIdLength(info.name, true, level == 1));
    }
    totals->jolietPath += 8 + 2 * JolietChars(info.name, true);
  }
  model->pending.push_back({slot, NewFolderTally(slot == 0)});
}

// A file of less than 4 GiB is one extent, even one larger than an extent's limit.
std::uint64_t ExtentsOf(const MediumModel& model, const FileEntry& file) {
  return model.fileSystem == FileSystem::kIso && file.size > kIsoFileLimit
             ? DivideUp(file.size, kIsoExtentLimit)
             : 1;
}

// The totals of `unit` with a name of `cost` and `data` bytes added to `folder`, the changed
// folder tallies left in model->pending.
UnitTally PlanName(MediumModel* model, int unit, const FolderEntry* folder, std::uint64_t data,
                   const NameCost& cost, bool largeFile) {
  model->pending.clear();
  UnitTally totals = model->units[static_cast<std::size_t>(unit)];
  totals.opened = true;
  if (largeFile) totals.largeFile = true;
  totals.data = SaturatingAdd(totals.data, data);
  const std::size_t slot = SlotOf(*model, *folder);
  Reach(model, unit, &totals, slot, folder);
  AddName(PendingTally(model, slot), cost);
  // The folders' blocks, from the tallies before and after.
  for (MediumModel::Change& change : model->pending) {
    CountBlocks(*model, &change.tally);
    Retally(&totals, FindTally(*model, change.slot, unit), change.tally);
  }
  return totals;
}

// The totals of `unit` with `file` added.
UnitTally Plan(MediumModel* model, int unit, const FileEntry& file) {
  const std::uint64_t extents = ExtentsOf(*model, file);
  if (model->costedFile != &file) {
    model->costedName = CostOfName(file.name, false, extents);
    model->costedFile = &file;
  }
  return PlanName(model, unit, file.folder, DataBytes(*model, file.size), model->costedName,
                  extents > 1);
}

std::uint64_t IsoImageBlocks(const UnitTally& unit) {
  const int level = unit.largeFile ? 1 : 0;
  // Path tables L and M for each tree; then the file data, after the tree and a block.
  const std::uint64_t isoTable = DivideUp(unit.isoPath[level], kIsoBlock);
  const std::uint64_t jolietTable = DivideUp(unit.jolietPath, kIsoBlock);
  const std::uint64_t data = DivideUp(unit.data, kIsoBlock);
  return std::max(kFirstDataBlock, kLeadingBlocks + unit.isoBlocks[level] + 2 * isoTable +
                                       unit.jolietBlocks + 2 * jolietTable) +
         data + kTrailingBlocks;
}

std::uint64_t SizeOfTotals(const MediumModel& model, const UnitTally& unit) {
  if (!unit.opened) return 0;
  switch (model.fileSystem) {
    case FileSystem::kNone:
      return unit.data;
    case FileSystem::kIso: {
      const std::uint64_t blocks = IsoImageBlocks(unit);
      return blocks > kSaturated / kIsoBlock ? kSaturated : blocks * kIsoBlock;
    }
    case FileSystem::kFat32: {
      // A unit fits when its clusters fit those of a volume of the unit's size.
      const std::uint64_t folders = unit.fatClusters * model.clusterSize;
      return SaturatingAdd(SaturatingAdd(unit.data, folders), model.fat32Tables);
    }
  }
  return unit.data;
}

void Remember(MediumModel* model, std::size_t slot, const FolderTally* before) {
  for (const MediumModel::Undo& undo : model->undo) {
    if (undo.slot == slot) return;  // the first state since the checkpoint is the one to restore
  }
  model->undo.push_back({slot, before != nullptr, before != nullptr ? *before : FolderTally{}});
}

void Commit(MediumModel* model, int unit, const UnitTally& totals) {
  model->units[static_cast<std::size_t>(unit)] = totals;
  model->floors[static_cast<std::size_t>(unit)].known = false;
  model->lastChanged = unit;
  for (const MediumModel::Change& change : model->pending) {
    auto& tallies = model->folders[change.slot];
    auto it = std::find_if(tallies.begin(), tallies.end(),
                           [&](const auto& entry) { return entry.first == unit; });
    if (model->recording) Remember(model, change.slot, it != tallies.end() ? &it->second : nullptr);
    if (it != tallies.end()) {
      it->second = change.tally;
    } else {
      tallies.emplace_back(static_cast<std::int16_t>(unit), change.tally);
    }
  }
  model->pending.clear();
}

}  // namespace

std::uint64_t DataBytes(const MediumModel& model, std::uint64_t size) {
  return RoundUp(RoundUp(size, model.clusterSize), model.block);
}

void Checkpoint(MediumModel* model, int unit) {
  model->recording = true;
  model->checkpointUnit = unit;
  model->checkpointTotals = model->units[static_cast<std::size_t>(unit)];
  model->undo.clear();
}

void Rollback(MediumModel* model) {
  const int unit = model->checkpointUnit;
  model->units[static_cast<std::size_t>(unit)] = model->checkpointTotals;
  model->floors[static_cast<std::size_t>(unit)].known = false;
  model->lastChanged = unit;
  for (const MediumModel::Undo& undo : model->undo) {
    auto& tallies = model->folders[undo.slot];
    auto it = std::find_if(tallies.begin(), tallies.end(),
                           [&](const auto& entry) { return entry.first == unit; });
    if (it == tallies.end()) continue;
    if (undo.existed) {
      it->second = undo.tally;
    } else {
      tallies.erase(it);
    }
  }
  KeepChanges(model);
}

void KeepChanges(MediumModel* model) {
  model->recording = false;
  model->checkpointUnit = -1;
  model->undo.clear();
  model->plannedFile = nullptr;
}

NameCost CostOfName(std::string_view name, bool folder, std::uint64_t extents) {
  NameCost cost;
  for (int level = 0; level < 2; ++level) {
    IsoRecord(name, folder, level == 1, &cost.iso[level], &cost.spill[level]);
  }
  cost.joliet = Even(kRecordBase + 2 * JolietChars(name, folder));
  const std::uint64_t longName = IsShortFatName(name) ? 0 : DivideUp(Utf16Length(name), 13);
  cost.fat = static_cast<std::uint32_t>((1 + longName) * kFatEntry);
  // A file in several extents has a record for each, in both trees.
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

void StartModel(const Job& job, MediumModel* model) {
  model->fileSystem = job.fileSystem;
  model->unitSize = job.unitSize;
  model->clusterSize = job.clusterSize;
  model->block = 0;
  if (job.fileSystem == FileSystem::kIso) model->block = kIsoBlock;
  if (job.fileSystem == FileSystem::kFat32) model->block = job.clusterSize;
  model->fat32Tables =
      job.fileSystem == FileSystem::kFat32 ? Fat32Tables(job.unitSize, job.clusterSize) : 0;
  model->source = job.source;
  model->sourceEnds = NameEnds(job.source);
  model->units.assign(MAX_UNITS, UnitTally{});
  model->floors.assign(MAX_UNITS, MediumModel::Floor{});
  model->lastChanged = -1;
  model->costedFile = nullptr;
  std::size_t folders = 0;
  for (const FolderEntry* folder = job.folderHead; folder != nullptr; folder = folder->next)
    ++folders;
  model->folders.assign(model->sourceEnds.size() + std::max<std::size_t>(folders, 1), {});
  model->pending.clear();
}

std::uint64_t ModelledSize(const MediumModel& model, int unit) {
  return SizeOfTotals(model, model.units[static_cast<std::size_t>(unit)]);
}

std::uint64_t SizeWith(MediumModel* model, int unit, const FileEntry& file) {
  if (model->fileSystem == FileSystem::kNone) {
    const UnitTally& totals = model->units[static_cast<std::size_t>(unit)];
    return SaturatingAdd(totals.data, DataBytes(*model, file.size));
  }
  model->planned = Plan(model, unit, file);
  model->plannedUnit = unit;
  model->plannedFile = &file;
  return SizeOfTotals(*model, model->planned);
}

bool SurelyTooFull(MediumModel* model, int unit, const FileEntry& file) {
  // A file in several extents may change which names the image uses; it is worked out whole.
  if (model->fileSystem == FileSystem::kNone || unit == model->lastChanged ||
      ExtentsOf(*model, file) > 1) {
    return false;
  }
  const std::uint64_t data = DataBytes(*model, file.size);
  const std::size_t slot = SlotOf(*model, *file.folder);
  if (FindTally(*model, slot, unit) == nullptr) {
    // A folder the unit lacks brings at least its own block of records in each tree, or its
    // cluster: told from the unit's totals alone, most often enough.
    UnitTally least = model->units[static_cast<std::size_t>(unit)];
    least.opened = true;
    least.data = SaturatingAdd(least.data, data);
    for (int level = 0; level < 2; ++level) ++least.isoBlocks[level];
    ++least.jolietBlocks;
    ++least.fatClusters;
    if (SizeOfTotals(*model, least) > model->unitSize) return true;
  }
  MediumModel::Floor& floor = model->floors[static_cast<std::size_t>(unit)];
  if (!floor.known || floor.slot != slot) {
    // Records and blocks only grow with a name's cost, and data add to the size as they are.
    const UnitTally totals = PlanName(model, unit, file.folder, 0, NameCost{},
                                      model->units[static_cast<std::size_t>(unit)].largeFile);
    model->pending.clear();
    model->plannedFile = nullptr;
    floor = {true, slot, SizeOfTotals(*model, totals)};
  }
  return SaturatingAdd(floor.size, data) > model->unitSize;
}

void AddToUnit(MediumModel* model, int unit, const FileEntry& file) {
  if (model->fileSystem == FileSystem::kNone) {
    UnitTally& totals = model->units[static_cast<std::size_t>(unit)];
    totals.opened = true;
    totals.data = SaturatingAdd(totals.data, DataBytes(*model, file.size));
    return;
  }
  // Usually the very change SizeWith has just worked out.
  if (model->plannedUnit != unit || model->plannedFile != &file) {
    model->planned = Plan(model, unit, file);
  }
  Commit(model, unit, model->planned);
  model->plannedFile = nullptr;
}

std::uint64_t LeastGrowth(const MediumModel& model, const FileEntry& file) {
  return DataBytes(model, file.size);
}

namespace {

enum class Verdict { kFits, kTooLarge, kUnsure };

// What can be told of a file alone without building its unit: nearly every file is far
// smaller than a unit, and anything a unit of one file holds besides its data is at most a few
// blocks for each folder on its path and each extent, and a fixed part.
Verdict QuickVerdict(FileSystem fileSystem, std::uint64_t unitSize, std::uint64_t clusterSize,
                     std::uint64_t block, std::uint64_t fat32Tables, std::uint64_t size,
                     std::int32_t depth) {
  if (fileSystem == FileSystem::kFat32 && size > kFat32FileLimit) return Verdict::kTooLarge;
  const std::uint64_t data = RoundUp(RoundUp(size, clusterSize), block);
  if (data > unitSize) return Verdict::kTooLarge;
  if (fileSystem == FileSystem::kNone) return Verdict::kFits;
  const std::uint64_t folders = static_cast<std::uint64_t>(depth) + 1;
  const std::uint64_t overhead =
      fileSystem == FileSystem::kIso
          ? (kLeadingBlocks + kTrailingBlocks + kFirstDataBlock + 8 * (folders + 4) +
             4 * DivideUp(size, kIsoExtentLimit)) *
                kIsoBlock
          : SaturatingAdd((folders + 1) * DivideUp(kFatEntry * 40, clusterSize) * clusterSize,
                          fat32Tables);
  if (overhead < unitSize && data <= unitSize - overhead) return Verdict::kFits;
  return Verdict::kUnsure;
}

}  // namespace

bool SurelyFitsAlone(const Job& job, std::uint64_t size, std::int32_t depth) {
  std::uint64_t block = 0;
  if (job.fileSystem == FileSystem::kIso) block = kIsoBlock;
  if (job.fileSystem == FileSystem::kFat32) block = job.clusterSize;
  const std::uint64_t tables =
      job.fileSystem == FileSystem::kFat32 ? Fat32Tables(job.unitSize, job.clusterSize) : 0;
  return QuickVerdict(job.fileSystem, job.unitSize, job.clusterSize, block, tables, size, depth) ==
         Verdict::kFits;
}

bool IsTooLarge(MediumModel* model, const FileEntry& file) {
  const Verdict verdict =
      QuickVerdict(model->fileSystem, model->unitSize, model->clusterSize, model->block,
                   model->fat32Tables, file.size, file.folder->depth);
  if (verdict != Verdict::kUnsure) return verdict == Verdict::kTooLarge;
  // Measured in an empty unit; nothing is kept.
  model->units[0] = UnitTally{};
  model->floors[0].known = false;
  return SizeWith(model, 0, file) > model->unitSize;
}

std::uint64_t UnitSizeOf(const Job& job, std::span<const FileEntry* const> files) {
  MediumModel model;
  StartModel(job, &model);
  for (const FileEntry* file : files) AddToUnit(&model, 0, *file);
  return ModelledSize(model, 0);
}
