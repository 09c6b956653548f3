// What a unit takes on its medium. Without a file system (-f) that is its files in whole
// clusters. With one it is the size of the image or volume the unit becomes: an ISO 9660 image
// with Rock Ridge and Joliet as the README's xorriso recipe makes it, or a FAT32 volume as
// mkfs.fat makes it.
// The size check, fitting, the listing and the plan all count with this one model.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/job.h"

constexpr std::uint64_t kIsoBlock = 2048;
// The largest file an ISO 9660 image stores in one extent; a larger one (4 GiB or more) takes
// several, each of at most the extent limit, and needs ISO level 3.
constexpr std::uint64_t kIsoFileLimit = 0xFFFFFFFF;
constexpr std::uint64_t kIsoExtentLimit = 0xFFFFF800;
// The largest file FAT32 can hold: one byte short of 4 GiB.
constexpr std::uint64_t kFat32FileLimit = 0xFFFFFFFF;
// The cluster a FAT32 stick of 16 to 32 GB usually has.
constexpr std::uint64_t kFat32DefaultCluster = 32768;

// What one name costs in the folder that holds it.
struct NameCost {
  // The ISO 9660 record with its Rock Ridge entries, for level 1 names (index 0) and for the
  // longer level 3 names an image with a file of 4 GiB or more needs (index 1); and the Rock
  // Ridge bytes that don't fit the record and go to a continuation area.
  std::uint32_t iso[2] = {};
  std::uint32_t spill[2] = {};
  std::uint32_t joliet = 0;  // the Joliet record
  std::uint32_t fat = 0;     // FAT directory entries, in bytes
  // The records the name has in each tree, all of one size: a file in several extents has one
  // for each, and a block may end between any two of them.
  std::uint32_t records = 1;
};

// One folder of one unit: the bytes, the number and the largest of its records in each tree.
// Records never span a block, so a folder takes at most one block per (block - largest + 1)
// bytes, and one per (block / largest) records.
struct FolderTally {
  std::uint32_t iso[2] = {};
  std::uint32_t isoLargest[2] = {};
  std::uint32_t spill[2] = {};
  std::uint32_t spillLargest[2] = {};
  std::uint32_t records = 0;     // in each tree
  std::uint32_t spills[2] = {};  // pieces of continuation areas
  std::uint32_t joliet = 0;
  std::uint32_t jolietLargest = 0;
  std::uint64_t fat = 0;
  // What the records take: ISO 9660 blocks (records and continuation areas) at each level,
  // Joliet blocks, FAT clusters.
  std::uint32_t blocks[2] = {};
  std::uint32_t jolietBlocks = 0;
  std::uint64_t fatClusters = 0;
};

// One unit's totals, kept up to date record by record.
struct UnitTally {
  bool opened = false;     // holds a file: its folder and the source's own path are counted
  bool largeFile = false;  // holds a file of 4 GiB or more
  std::uint64_t data = 0;  // file data in whole blocks or clusters
  std::uint64_t isoBlocks[2] = {};  // folder and continuation blocks of the ISO 9660 tree
  std::uint64_t jolietBlocks = 0;
  std::uint64_t isoPath[2] = {};  // path table bytes
  std::uint64_t jolietPath = 0;
  std::uint64_t fatClusters = 0;
};

// The model's state while a plan is made: every unit's totals and every folder's tally in each
// unit that holds it. Folders are counted by slot: 0 is the unit's own folder, 1 up to the
// source's depth are the folders of the source's own path, and the source's folders follow.
struct MediumModel {
  FileSystem fileSystem = FileSystem::kNone;
  std::uint64_t unitSize = 0;
  std::uint64_t clusterSize = 0;
  std::uint64_t block = 0;  // what file data is rounded to: 2,048 (ISO), the cluster (FAT)
  // What a FAT32 volume of the unit's size holds besides its data clusters.
  std::uint64_t fat32Tables = 0;
  std::string source;
  std::vector<std::size_t> sourceEnds;
  std::vector<UnitTally> units;
  std::vector<std::vector<std::pair<std::int16_t, FolderTally>>> folders;
  // What adding a file to a unit would change, before it is decided.
  struct Change {
    std::size_t slot;
    FolderTally tally;
  };
  std::vector<Change> pending;
  UnitTally planned;  // the unit's totals with the pending changes
  int plannedUnit = -1;
  const FileEntry* plannedFile = nullptr;
  // What a checkpoint can restore: the unit's totals and each folder tally changed since.
  struct Undo {
    std::size_t slot;
    bool existed;
    FolderTally tally;
  };
  bool recording = false;
  int checkpointUnit = -1;
  UnitTally checkpointTotals;
  std::vector<Undo> undo;
  // What each unit takes with a file of no data and no name added to one folder: no file of
  // that folder makes the unit smaller than this and its data, so most files that a nearly
  // full unit can't take are turned away without working out their records. Forgotten when
  // the unit changes.
  struct Floor {
    bool known = false;
    std::size_t slot = 0;
    std::uint64_t size = 0;
  };
  std::vector<Floor> floors;
  int lastChanged = -1;  // the unit that took a file last: its floor would not last
  // The name cost of the file planned last, which is often asked about in unit after unit.
  const FileEntry* costedFile = nullptr;
  NameCost costedName;
};

// Sets the model up for a run's settings and catalogue.
void StartModel(const Job& job, MediumModel* model);

// The bytes unit `unit` takes on its medium now, and would take with `file` added.
std::uint64_t ModelledSize(const MediumModel& model, int unit);
std::uint64_t SizeWith(MediumModel* model, int unit, const FileEntry& file);

// True when `file` surely makes `unit` larger than the unit size: told from the unit's totals or
// its floor for the file's folder, without working out the file's records. False says nothing.
bool SurelyTooFull(MediumModel* model, int unit, const FileEntry& file);

// Adds a file to a unit's totals.
void AddToUnit(MediumModel* model, int unit, const FileEntry& file);

// Marks a unit's state, so that files added to it afterwards can be taken back together (a
// folder kept whole that turns out not to fit).
void Checkpoint(MediumModel* model, int unit);
// Takes back everything added to the checkpoint's unit since, or keeps it.
void Rollback(MediumModel* model);
void KeepChanges(MediumModel* model);

// The bytes of data a file takes on the medium: rounded to whole clusters and blocks.
std::uint64_t DataBytes(const MediumModel& model, std::uint64_t size);

// The least a unit grows by when `file` is added to it: its data.
std::uint64_t LeastGrowth(const MediumModel& model, const FileEntry& file);

// True when a file can't go into any unit, not even an empty one. For a model that holds no
// unit's files yet (it uses unit 0 as scratch).
bool IsTooLarge(MediumModel* model, const FileEntry& file);

// True when a file of `size` bytes in a folder `depth` names deep surely fits an empty unit:
// the scan's test as it goes, which leaves IsTooLarge only the few files near a unit's size.
bool SurelyFitsAlone(const Job& job, std::uint64_t size, std::int32_t depth);

// The bytes a unit holding exactly `files` takes on its medium: the model as a plain function.
std::uint64_t UnitSizeOf(const Job& job, std::span<const FileEntry* const> files);

// What a name costs in its folder: as a file, or as a folder; for a file, with `extents`
// records where it is stored in several.
NameCost CostOfName(std::string_view name, bool folder, std::uint64_t extents = 1);
