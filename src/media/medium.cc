// The model a run plans with, chosen by -f, and what every model shares. Without a file system a
// unit is its files' data in whole clusters: the plain model here.
//
// The plain model keeps no cache; the models of the file systems keep theirs in the folder tree
// (folder_tree.h), with its rule.
#include "media/medium.h"

#include <array>

#include "job/arithmetic.h"
#include "media/fat32.h"
#include "media/iso9660.h"

namespace {

class PlainModel final : public MediumModel {
 public:
  explicit PlainModel(const Settings& settings) : MediumModel(settings) {}

  std::uint64_t SizeOf(int unit) const override { return data_[Index(unit)]; }

  std::uint64_t SizeWith(int unit, const FileEntry& file) override {
    return SaturatingAdd(data_[Index(unit)], DataBytes(file.size));
  }

  bool SurelyTooFull(int, const FileEntry&) override { return false; }

  void Add(int unit, const FileEntry& file) override { data_[Index(unit)] = SizeWith(unit, file); }

  void Checkpoint(int unit) override {
    checkpointUnit_ = unit;
    checkpointData_ = data_[Index(unit)];
  }

  void Rollback() override { data_[Index(checkpointUnit_)] = checkpointData_; }

  void Empty(int unit) override { data_[Index(unit)] = 0; }

 private:
  static std::size_t Index(int unit) { return static_cast<std::size_t>(unit); }

  std::array<std::uint64_t, MAX_UNITS> data_{};
  int checkpointUnit_ = 0;
  std::uint64_t checkpointData_ = 0;
};

enum class Verdict { kFits, kTooLarge, kUnsure };

std::uint64_t BlockOf(const Settings& settings) {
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

// What can be told of a file alone without building its unit: nearly every file is far
// smaller than a unit, and anything a unit of one file holds besides its data is at most a few
// blocks for each folder on its path and each extent, and a fixed part.
Verdict QuickVerdict(const Settings& settings, std::uint64_t size, std::int32_t depth) {
  if (settings.fileSystem == FileSystem::kFat32 && size > kFat32FileLimit) {
    return Verdict::kTooLarge;
  }
  const std::uint64_t data = RoundUp(RoundUp(size, settings.clusterSize), BlockOf(settings));
  if (data > settings.unitSize) return Verdict::kTooLarge;
  if (settings.fileSystem == FileSystem::kNone) return Verdict::kFits;
  const std::uint64_t overhead = settings.fileSystem == FileSystem::kIso
                                     ? IsoLoneFileOverhead(size, depth)
                                     : FatLoneFileOverhead(settings.clusterSize, depth);
  if (overhead < settings.unitSize && data <= settings.unitSize - overhead) return Verdict::kFits;
  return Verdict::kUnsure;
}

}  // namespace

MediumModel::MediumModel(const Settings& settings)
    : unitSize(settings.unitSize),
      fileSystem_(settings.fileSystem),
      clusterSize_(settings.clusterSize),
      block_(BlockOf(settings)) {}

std::uint64_t MediumModel::DataBytes(std::uint64_t size) const {
  return RoundUp(RoundUp(size, clusterSize_), block_);
}

bool MediumModel::HoldsLargeFile(int) const {
  return false;
}

std::unique_ptr<MediumModel> MakeModel(const Settings& settings, const Catalogue& catalogue) {
  switch (settings.fileSystem) {
    case FileSystem::kIso:
      return MakeIsoModel(settings, catalogue);
    case FileSystem::kFat32:
      return MakeFat32Model(settings, catalogue);
    case FileSystem::kNone:
      break;
  }
  return std::make_unique<PlainModel>(settings);
}

bool SurelyFitsAlone(const Settings& settings, std::uint64_t size, std::int32_t depth) {
  return QuickVerdict(settings, size, depth) == Verdict::kFits;
}

bool IsTooLarge(const Settings& settings, MediumModel* model, const FileEntry& file) {
  const Verdict verdict = QuickVerdict(settings, file.size, file.folder->depth);
  if (verdict != Verdict::kUnsure) return verdict == Verdict::kTooLarge;
  // Measured in an empty unit; nothing is kept.
  model->Empty(0);
  return model->SizeWith(0, file) > model->unitSize;
}

std::uint64_t UnitSizeOf(const Settings& settings, const Catalogue& catalogue,
                         std::span<const FileEntry* const> files) {
  const std::unique_ptr<MediumModel> model = MakeModel(settings, catalogue);
  for (const FileEntry* file : files) model->Add(0, *file);
  return model->SizeOf(0);
}
