// The plain model keeps each unit's data, and with -m whether it holds a file yet, and nothing
// else; it has no cache.
#include "media/plain.h"

#include <array>

#include "job/arithmetic.h"

namespace {

// A unit's size is the running total in data_. Under -m, opened_ records whether the unit has
// already been charged for CATALOGUE.tsv.
class PlainModel final : public MediumModel {
 public:
  PlainModel(const Settings& settings, const Catalogue& catalogue)
      : MediumModel(settings, catalogue) {}

  std::uint64_t SizeOf(int unit) const override { return data_[Index(unit)]; }

  std::uint64_t SizeWith(int unit, const FileEntry& file) override {
    // Example under -m for an empty unit: the file's data, plus its checksum line rounded up, plus
    // the catalogue rounded up.
    std::uint64_t size =
        SaturatingAdd(data_[Index(unit)], SaturatingAdd(DataOf(file), ChecksumsGrowth(unit, file)));
    // The first file brings the catalogue.
    if (manifest_ && !opened_[Index(unit)]) size = SaturatingAdd(size, DataBytes(catalogueBytes_));
    return size;
  }

  // Never reports a unit as surely too full, so callers always go on to SizeWith.
  bool SurelyTooFull(int, const FileEntry&) override { return false; }

  void Add(int unit, const FileEntry& file) override {
    // SizeWith must run before AddChecksums, because it measures growth against the checksum bytes
    // the unit held before this file.
    data_[Index(unit)] = SizeWith(unit, file);
    opened_[Index(unit)] = true;
    AddChecksums(unit, file);
  }

  // The data total, the opened flag and the checksum bytes are saved together, so Rollback returns
  // the unit to one consistent state.
  void Checkpoint(int unit) override {
    checkpointUnit_ = unit;
    checkpointData_ = data_[Index(unit)];
    checkpointOpened_ = opened_[Index(unit)];
    CheckpointChecksums(unit);
  }

  void Rollback() override {
    data_[Index(checkpointUnit_)] = checkpointData_;
    opened_[Index(checkpointUnit_)] = checkpointOpened_;
    RollbackChecksums();
  }

  // Clears all three counts, so IsTooLarge can measure a file alone in unit 0.
  void Empty(int unit) override {
    data_[Index(unit)] = 0;
    opened_[Index(unit)] = false;
    EmptyChecksums(unit);
  }

 private:
  static std::size_t Index(int unit) { return static_cast<std::size_t>(unit); }

  std::array<std::uint64_t, MAX_UNITS> data_{};
  std::array<bool, MAX_UNITS> opened_{};  // holds a file
  int checkpointUnit_ = 0;
  std::uint64_t checkpointData_ = 0;
  bool checkpointOpened_ = false;
};

}  // namespace

std::unique_ptr<MediumModel> MakePlainModel(const Settings& settings, const Catalogue& catalogue) {
  return std::make_unique<PlainModel>(settings, catalogue);
}
