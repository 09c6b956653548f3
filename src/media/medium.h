// What a unit takes on its medium. Without a file system (-f) that is its files in whole
// clusters (plain.cc). With one it is the size of the image or volume the unit becomes: an ISO
// 9660 image with Rock Ridge and Joliet (iso9660.cc), or a FAT32 volume (fat32.cc). The size
// check, fitting, the listing and the plan all count with one model (models.h).
#pragma once

#include <array>
#include <cstdint>

#include "job/job.h"

constexpr std::uint64_t kIsoBlock = 2048;
// The largest file an ISO 9660 image stores in one extent; a larger one (4 GiB or more) takes
// several, each of at most the extent limit, and needs ISO level 3.
constexpr std::uint64_t kIsoFileLimit = 0xFFFFFFFF;
constexpr std::uint64_t kIsoExtentLimit = 0xFFFFF800;
// The largest file FAT32 can hold: one byte short of 4 GiB.
constexpr std::uint64_t kFat32FileLimit = 0xFFFFFFFF;
// The cluster a FAT32 stick of 16 to 32 GB usually has.
constexpr std::uint64_t kFat32DefaultCluster = 32768;

// The model of every unit of one plan on its medium. A file added to a unit stays there unless
// a checkpoint taken before it is rolled back.
//
// With -m every unit that holds a file also holds SHA256SUMS, a line for each of its files, and
// CATALOGUE.tsv, of the catalogue's catalogueBytes, at its root: both are counted as files of the
// unit from its first file on.
class MediumModel {
 public:
  MediumModel(const Settings& settings, const Catalogue& catalogue);
  virtual ~MediumModel() = default;
  MediumModel(const MediumModel&) = delete;
  MediumModel& operator=(const MediumModel&) = delete;

  FileSystem fileSystem() const { return fileSystem_; }
  // True when a unit takes its files' data and nothing else (no -f, no -m): fitting may count
  // with sizes alone.
  bool AddsOnlyData() const { return fileSystem_ == FileSystem::kNone && !manifest_; }
  // What a unit may take at most; a test may set it to probe the too-full check.
  std::uint64_t unitSize = 0;

  // The bytes of data a file takes on the medium: rounded to whole clusters and blocks.
  std::uint64_t DataBytes(std::uint64_t size) const;
  // The bytes of data one name takes: none for a later name of a file (job/links.h), which the
  // planner puts where its first name is, since the image stores the file once.
  std::uint64_t DataOf(const FileEntry& file) const;

  // The bytes unit `unit` takes on its medium now, and would take with `file` added.
  virtual std::uint64_t SizeOf(int unit) const = 0;
  virtual std::uint64_t SizeWith(int unit, const FileEntry& file) = 0;

  // True when `file` surely makes `unit` larger than the unit size, told without working out
  // the file's records. False says nothing.
  virtual bool SurelyTooFull(int unit, const FileEntry& file) = 0;

  // Adds a file to a unit.
  virtual void Add(int unit, const FileEntry& file) = 0;

  // Marks a unit's state, so that files added to it afterwards can be taken back together (a
  // folder kept whole that turns out not to fit); then takes them back.
  virtual void Checkpoint(int unit) = 0;
  virtual void Rollback() = 0;

  // Empties a unit, for measuring a file on its own.
  virtual void Empty(int unit) = 0;

  // True when the unit holds a file of 4 GiB or more, which an ISO 9660 image stores in several
  // extents.
  virtual bool HoldsLargeFile(int unit) const;

  // At most what the manifest adds to a unit holding `file` alone (-m; 0 without): both files'
  // data and room for their records.
  std::uint64_t LoneManifestBytes(const FileEntry& file) const;

 protected:
  // -m: what a unit's SHA256SUMS grows by on the medium when `file` joins it; then noting it.
  std::uint64_t ChecksumsGrowth(int unit, const FileEntry& file) const;
  void AddChecksums(int unit, const FileEntry& file);
  void CheckpointChecksums(int unit);
  void RollbackChecksums();
  void EmptyChecksums(int unit);

  FileSystem fileSystem_;
  std::uint64_t clusterSize_;
  std::uint64_t block_;  // what file data is rounded to besides: 2,048 (ISO), the cluster (FAT)
  bool manifest_;
  std::uint64_t catalogueBytes_;

 private:
  std::array<std::uint64_t, MAX_UNITS> checksums_{};  // each unit's SHA256SUMS, in bytes
  int checkpointUnit_ = 0;
  std::uint64_t checkpointChecksums_ = 0;
};

// What file data is rounded to besides the cluster: 2,048 on an ISO image, the cluster on FAT32,
// nothing (0) without a file system.
std::uint64_t DataBlock(const Settings& settings);
