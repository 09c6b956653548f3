/*
 * Holds what every medium model shares: how file data is rounded and how each unit's SHA256SUMS
 * grows under -m. Data is rounded up to whole clusters and then to the medium's block. The
 * checksum helpers keep one byte count per unit, with a single checkpoint. Subclasses call them
 * from their Add, Checkpoint, Rollback and Empty.
 */
#include "media/medium.h"

#include "job/arithmetic.h"
#include "job/links.h"

std::uint64_t DataBlock(const Settings& settings) {
  switch (settings.fileSystem) {
    case FileSystem::kIso:
      return kIsoBlock;
    case FileSystem::kFat32:
      return settings.clusterSize;
    case FileSystem::kNone:
      break;
  }
  // kNone, and any value outside the cases, gives 0.
  return 0;
}

MediumModel::MediumModel(const Settings& settings, const Catalogue& catalogue)
    : unitSize(settings.unitSize),
      fileSystem_(settings.fileSystem),
      clusterSize_(settings.clusterSize),
      block_(DataBlock(settings)),
      manifest_(settings.manifest),
      catalogueBytes_(catalogue.catalogueBytes) {}

std::uint64_t MediumModel::DataBytes(std::uint64_t size) const {
  // Example with FAT32 and 4,096-byte clusters: a 5,000-byte file takes 8,192 bytes, and an empty
  // file takes 0.
  return RoundUp(RoundUp(size, clusterSize_), block_);
}

std::uint64_t MediumModel::DataOf(const FileEntry& file) const {
  return IsLaterName(file) ? 0 : DataBytes(file.size);
}

bool MediumModel::HoldsLargeFile(int) const {
  return false;
}

std::uint64_t MediumModel::LoneManifestBytes(const FileEntry& file) const {
  if (!manifest_) return 0;
  // Two names at the root take at most a block more in each tree of an image, or a cluster more
  // of the root folder's entries.
  const std::uint64_t records = 2 * block_;
  return SaturatingAdd(SaturatingAdd(DataBytes(file.checksumLine), DataBytes(catalogueBytes_)),
                       records);
}

std::uint64_t MediumModel::ChecksumsGrowth(int unit, const FileEntry& file) const {
  if (!manifest_) return 0;
  // `unit` must lie in 0 to MAX_UNITS - 1; it indexes the array unchecked.
  const std::uint64_t before = checksums_[static_cast<std::size_t>(unit)];
  // Growth is the change in the rounded size. With 4,096-byte blocks, 4,000 bytes of lines plus a
  // 100-byte line grow the file by 4,096; a line that fits the last block costs 0.
  return DataBytes(SaturatingAdd(before, file.checksumLine)) - DataBytes(before);
}

void MediumModel::AddChecksums(int unit, const FileEntry& file) {
  std::uint64_t& bytes = checksums_[static_cast<std::size_t>(unit)];
  bytes = SaturatingAdd(bytes, file.checksumLine);
}

// Only one checkpoint is kept: a new one replaces the last, and Rollback restores only that unit.
void MediumModel::CheckpointChecksums(int unit) {
  checkpointUnit_ = unit;
  checkpointChecksums_ = checksums_[static_cast<std::size_t>(unit)];
}

void MediumModel::RollbackChecksums() {
  checksums_[static_cast<std::size_t>(checkpointUnit_)] = checkpointChecksums_;
}

void MediumModel::EmptyChecksums(int unit) {
  checksums_[static_cast<std::size_t>(unit)] = 0;
}
