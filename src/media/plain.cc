// The plain model keeps each unit's data and nothing else; it has no cache.
#include "media/plain.h"

#include <array>

#include "job/arithmetic.h"

namespace {

class PlainModel final : public MediumModel {
 public:
  explicit PlainModel(const Settings& settings) : MediumModel(settings) {}

  std::uint64_t SizeOf(int unit) const override { return data_[Index(unit)]; }

  std::uint64_t SizeWith(int unit, const FileEntry& file) override {
    return SaturatingAdd(data_[Index(unit)], DataOf(file));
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

}  // namespace

std::unique_ptr<MediumModel> MakePlainModel(const Settings& settings) {
  return std::make_unique<PlainModel>(settings);
}
