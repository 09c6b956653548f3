// The folders of every unit, for a model that charges a unit for each folder it holds and for
// the records of the names in each (ISO 9660, FAT32): the Format says what a name and a folder
// cost and what a unit's totals come to; this keeps them per folder and unit as files are
// added, tried and taken back.
//
// Folders are counted by slot: 0 is the unit's own folder, 1 up to the source's depth are the
// folders of the source's own path, and the source's folders follow, by their place in the
// folder list. Files every unit holds at its root besides its own (the manifest of -m) come
// with its first file.
//
// Its caches, and the one rule that keeps them true: each is stamped with the version of the
// unit it was worked out for, and every change to a unit (a file added, a rollback, emptying
// it) gives the unit a new version; a cache whose stamp differs from its unit's version is
// stale and is worked out again. They are the last file tried (its changes, kept for adding
// it), and each unit's floor (what any file of one folder makes it at least). The cost of the
// last file's name depends on the name alone and never goes stale.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "job/arithmetic.h"
#include "job/job.h"
#include "media/medium.h"
#include "text/manifest_text.h"
#include "text/path_names.h"

template <typename Format>
class FolderTree {
 public:
  using Tally = typename Format::Tally;    // one folder's records in one unit
  using Totals = typename Format::Totals;  // one unit's: opened, largeFile, data, and the rest
  using Cost = typename Format::Cost;      // what one name costs in its folder

  // A file at every unit's root: its name, its data in whole blocks and clusters, and its size.
  struct RootFile {
    std::string_view name;
    std::uint64_t data = 0;
    std::uint64_t size = 0;
  };

  FolderTree(const Format& format, const std::string& source, std::size_t folders,
             const std::vector<RootFile>& rootFiles = {})
      : format_(format),
        source_(source),
        sourceEnds_(NameEnds(source)),
        units_(MAX_UNITS),
        versions_(MAX_UNITS, 0),
        floors_(MAX_UNITS),
        folders_(sourceEnds_.size() + std::max<std::size_t>(folders, 1)) {
    for (const RootFile& file : rootFiles) {
      const std::uint64_t extents = format_.Extents(file.size);
      rootFiles_.push_back({format_.FileCost(file.name, extents), file.data, extents > 1});
    }
  }

  const Totals& UnitTotals(int unit) const { return units_[Index(unit)]; }

  // The unit's totals with `file` of `data` bytes added, kept as the trial that Add uses.
  const Totals& Try(int unit, const FileEntry& file, std::uint64_t data) {
    if (!trial_.Holds(unit, &file, versions_[Index(unit)])) {
      const Cost& cost = CostOf(file);
      trial_.totals =
          PlanName(unit, *file.folder, data, cost, format_.Extents(file.size) > 1, &trial_.changes);
      trial_.Stamp(unit, &file, versions_[Index(unit)]);
    }
    return trial_.totals;
  }

  void Add(int unit, const FileEntry& file, std::uint64_t data) {
    Try(unit, file, data);
    Commit(unit, trial_.totals, trial_.changes);
  }

  // The least size any file of `folder` gives the unit besides its own data and name: a file
  // of no data and no name added there. Records and blocks only grow with a name's cost, and
  // data add to the size as they are.
  std::uint64_t FloorOf(int unit, const FolderEntry& folder) {
    UnitFloor& floor = floors_[Index(unit)];
    const std::size_t slot = SlotOf(folder);
    if (floor.version != versions_[Index(unit)] || floor.slot != slot) {
      const Totals totals =
          PlanName(unit, folder, 0, Cost{}, units_[Index(unit)].largeFile, &scratch_);
      floor = {versions_[Index(unit)], slot, format_.SizeOf(totals)};
    }
    return floor.size;
  }

  bool HoldsFolder(int unit, const FolderEntry& folder) const {
    return FindTally(SlotOf(folder), unit) != nullptr;
  }

  void Checkpoint(int unit) {
    recording_ = true;
    checkpointUnit_ = unit;
    checkpointTotals_ = units_[Index(unit)];
    undo_.clear();
  }

  void Rollback() {
    const int unit = checkpointUnit_;
    units_[Index(unit)] = checkpointTotals_;
    ++versions_[Index(unit)];
    for (const Undo& undo : undo_) {
      auto& tallies = folders_[undo.slot];
      auto it = Find(tallies, unit);
      if (it == tallies.end()) continue;
      if (undo.existed) {
        it->second = undo.tally;
      } else {
        tallies.erase(it);
      }
    }
    recording_ = false;
    checkpointUnit_ = -1;
    undo_.clear();
  }

  // Forgets a unit's totals, for measuring a file alone in it; its folders' tallies stay, so
  // this is for a unit that was never given any.
  void EmptyTotals(int unit) {
    units_[Index(unit)] = Totals{};
    ++versions_[Index(unit)];
  }

 private:
  struct Change {
    std::size_t slot;
    Tally tally;
  };
  using Changes = std::vector<Change>;
  struct Trial {
    int unit = -1;
    const FileEntry* file = nullptr;
    std::uint64_t version = 0;
    Totals totals;
    Changes changes;
    bool Holds(int u, const FileEntry* f, std::uint64_t v) const {
      return unit == u && file == f && version == v;
    }
    void Stamp(int u, const FileEntry* f, std::uint64_t v) {
      unit = u;
      file = f;
      version = v;
    }
  };
  struct UnitFloor {
    std::uint64_t version = ~std::uint64_t{0};
    std::size_t slot = 0;
    std::uint64_t size = 0;
  };
  struct Undo {
    std::size_t slot;
    bool existed;
    Tally tally;
  };
  struct RootName {
    Cost cost;
    std::uint64_t data;
    bool largeFile;
  };
  // A folder of a unit: its name, how deep it lies, and the slot of the folder that holds it.
  struct SlotInfo {
    std::string_view name;
    std::int32_t depth = 0;
    bool hasParent = false;
    std::size_t parent = 0;
  };
  using Tallies = std::vector<std::pair<std::int16_t, Tally>>;

  static std::size_t Index(int unit) { return static_cast<std::size_t>(unit); }

  static typename Tallies::iterator Find(Tallies& tallies, int unit) {
    return std::find_if(tallies.begin(), tallies.end(),
                        [&](const auto& entry) { return entry.first == unit; });
  }

  std::size_t SlotOf(const FolderEntry& folder) const {
    return sourceEnds_.size() + static_cast<std::size_t>(folder.index);
  }

  const Cost& CostOf(const FileEntry& file) {
    if (costedFile_ != &file) {
      costedName_ = format_.FileCost(file.name, format_.Extents(file.size));
      costedFile_ = &file;
    }
    return costedName_;
  }

  const Tally* FindTally(std::size_t slot, int unit) const {
    for (const auto& [at, tally] : folders_[slot]) {
      if (at == unit) return &tally;
    }
    return nullptr;
  }

  // The tally of a slot as the changes leave it, or null where the unit lacks it.
  static Tally* ChangedTally(Changes* changes, std::size_t slot) {
    for (Change& change : *changes) {
      if (change.slot == slot) return &change.tally;
    }
    return nullptr;
  }

  // Slots up to the source's depth are the source's own path (the unit's folder at 0); the
  // source's folders come after.
  SlotInfo InfoOf(std::size_t slot, const FolderEntry* folder) const {
    SlotInfo info;
    const std::size_t sourceDepth = sourceEnds_.size();
    if (slot <= sourceDepth) {
      info.depth = static_cast<std::int32_t>(slot);
      info.hasParent = slot > 0;
      if (slot > 0) {
        info.name = NameAt(source_, sourceEnds_, slot - 1);
        info.parent = slot - 1;
      }
      return info;
    }
    info.name = std::string_view(folder->path).substr(folder->nameAt);
    info.depth = folder->depth;
    info.hasParent = true;
    info.parent = SlotOf(*folder->parent);
    return info;
  }

  // A folder's tally among the changes, copied there from the unit's tallies where the unit
  // holds it already; null where it doesn't.
  Tally* Touch(int unit, std::size_t slot, Changes* changes) const {
    if (Tally* changed = ChangedTally(changes, slot)) return changed;
    const Tally* current = FindTally(slot, unit);
    if (current == nullptr) return nullptr;
    changes->push_back({slot, *current});
    return &changes->back().tally;
  }

  // Plans the changes that bring a folder, and any folder above it the unit lacks, into the
  // unit: the folder's own records, and what it costs in its parent.
  void Reach(int unit, Totals* totals, std::size_t slot, const FolderEntry* folder,
             Changes* changes) const {
    if (Touch(unit, slot, changes) != nullptr) return;
    const SlotInfo info = InfoOf(slot, folder);
    if (!info.hasParent) {
      format_.ReachRoot(totals);
    } else {
      Reach(unit, totals, info.parent, folder != nullptr ? folder->parent : nullptr, changes);
      format_.ReachFolder(totals, ChangedTally(changes, info.parent), info.name, info.depth);
    }
    changes->push_back({slot, format_.NewFolder(slot == 0, info.depth)});
  }

  // The totals of `unit` with a name of `cost` and `data` bytes added to `folder`, the changed
  // folder tallies left in *changes.
  Totals PlanName(int unit, const FolderEntry& folder, std::uint64_t data, const Cost& cost,
                  bool largeFile, Changes* changes) const {
    changes->clear();
    Totals totals = units_[Index(unit)];
    // A unit's first file brings the files every unit holds at its root.
    if (!totals.opened) {
      for (const RootName& root : rootFiles_) {
        Reach(unit, &totals, 0, nullptr, changes);
        format_.AddName(ChangedTally(changes, 0), root.cost);
        totals.data = SaturatingAdd(totals.data, root.data);
        if (root.largeFile) totals.largeFile = true;
      }
    }
    totals.opened = true;
    if (largeFile) totals.largeFile = true;
    totals.data = SaturatingAdd(totals.data, data);
    const std::size_t slot = SlotOf(folder);
    Reach(unit, &totals, slot, &folder, changes);
    format_.AddName(ChangedTally(changes, slot), cost);
    // The folders' blocks, from the tallies before and after.
    for (Change& change : *changes) {
      format_.CountBlocks(&change.tally);
      format_.Retally(&totals, FindTally(change.slot, unit), change.tally);
    }
    return totals;
  }

  void Remember(std::size_t slot, const Tally* before) {
    for (const Undo& undo : undo_) {
      if (undo.slot == slot) return;  // the first state since the checkpoint is the one to restore
    }
    undo_.push_back({slot, before != nullptr, before != nullptr ? *before : Tally{}});
  }

  void Commit(int unit, const Totals& totals, const Changes& changes) {
    units_[Index(unit)] = totals;
    ++versions_[Index(unit)];
    for (const Change& change : changes) {
      auto& tallies = folders_[change.slot];
      auto it = Find(tallies, unit);
      if (recording_) Remember(change.slot, it != tallies.end() ? &it->second : nullptr);
      if (it != tallies.end()) {
        it->second = change.tally;
      } else {
        tallies.emplace_back(static_cast<std::int16_t>(unit), change.tally);
      }
    }
  }

  const Format& format_;
  std::vector<RootName> rootFiles_;
  std::string source_;
  std::vector<std::size_t> sourceEnds_;
  std::vector<Totals> units_;
  std::vector<std::uint64_t> versions_;
  std::vector<UnitFloor> floors_;
  std::vector<Tallies> folders_;
  Trial trial_;
  Changes scratch_;  // the changes of a floor, which nobody adds
  const FileEntry* costedFile_ = nullptr;
  Cost costedName_;
  bool recording_ = false;
  int checkpointUnit_ = -1;
  Totals checkpointTotals_;
  std::vector<Undo> undo_;
};

// A medium whose units are told by their folders' records: the model the ISO 9660 and FAT32
// formats share.
template <typename Format>
class TreeModel final : public MediumModel {
 public:
  TreeModel(const Settings& settings, const Catalogue& catalogue, const Format& format)
      : MediumModel(settings, catalogue),
        format_(format),
        tree_(format_, settings.source,
              catalogue.folderTail != nullptr
                  ? static_cast<std::size_t>(catalogue.folderTail->index) + 1
                  : 0,
              RootFiles()) {}

  std::uint64_t SizeOf(int unit) const override { return SizeOfTotals(tree_.UnitTotals(unit)); }

  std::uint64_t SizeWith(int unit, const FileEntry& file) override {
    return SizeOfTotals(tree_.Try(unit, file, DataWith(unit, file)));
  }

  bool SurelyTooFull(int unit, const FileEntry& file) override {
    // The unit being filled changes with every file, so its floor would not last; a file in
    // several extents may change which names the image uses, so it is worked out whole.
    if (unit == lastChanged_ || format_.Extents(file.size) > 1) return false;
    const std::uint64_t data = DataWith(unit, file);
    if (!tree_.HoldsFolder(unit, *file.folder)) {
      // A folder the unit lacks brings at least a block of its own: told from the unit's totals
      // alone, most often enough.
      typename Format::Totals least = tree_.UnitTotals(unit);
      least.opened = true;
      least.data = SaturatingAdd(least.data, data);
      format_.AddLeastFolder(&least);
      if (format_.SizeOf(least) > unitSize) return true;
    }
    return SaturatingAdd(tree_.FloorOf(unit, *file.folder), data) > unitSize;
  }

  void Add(int unit, const FileEntry& file) override {
    tree_.Add(unit, file, DataWith(unit, file));
    AddChecksums(unit, file);
    lastChanged_ = unit;
  }

  void Checkpoint(int unit) override {
    checkpointUnit_ = unit;
    tree_.Checkpoint(unit);
    CheckpointChecksums(unit);
  }

  void Rollback() override {
    lastChanged_ = checkpointUnit_;
    tree_.Rollback();
    RollbackChecksums();
  }

  void Empty(int unit) override {
    tree_.EmptyTotals(unit);
    EmptyChecksums(unit);
  }

  bool HoldsLargeFile(int unit) const override { return tree_.UnitTotals(unit).largeFile; }

 private:
  using RootFile = typename FolderTree<Format>::RootFile;

  // -m: SHA256SUMS, whose data grow with each file, and CATALOGUE.tsv.
  std::vector<RootFile> RootFiles() const {
    if (!manifest_) return {};
    return {RootFile{kChecksumsName, 0, 0},
            RootFile{kCatalogueName, DataBytes(catalogueBytes_), catalogueBytes_}};
  }

  // The data `file` adds to `unit`: its own, and its line in the unit's SHA256SUMS.
  std::uint64_t DataWith(int unit, const FileEntry& file) const {
    return SaturatingAdd(DataOf(file), ChecksumsGrowth(unit, file));
  }

  std::uint64_t SizeOfTotals(const typename Format::Totals& totals) const {
    return totals.opened ? format_.SizeOf(totals) : 0;
  }

  Format format_;
  FolderTree<Format> tree_;
  int lastChanged_ = -1;  // the unit that took a file last
  int checkpointUnit_ = -1;
};
