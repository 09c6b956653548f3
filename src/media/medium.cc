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
  return 0;
}

MediumModel::MediumModel(const Settings& settings)
    : unitSize(settings.unitSize),
      fileSystem_(settings.fileSystem),
      clusterSize_(settings.clusterSize),
      block_(DataBlock(settings)) {}

std::uint64_t MediumModel::DataBytes(std::uint64_t size) const {
  return RoundUp(RoundUp(size, clusterSize_), block_);
}

std::uint64_t MediumModel::DataOf(const FileEntry& file) const {
  return IsLaterName(file) ? 0 : DataBytes(file.size);
}

bool MediumModel::HoldsLargeFile(int) const {
  return false;
}
