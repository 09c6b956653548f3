#include "media/models.h"

#include "job/arithmetic.h"
#include "media/fat32.h"
#include "media/iso9660.h"
#include "media/plain.h"

namespace {

enum class Verdict { kFits, kTooLarge, kUnsure };

// What can be told of a file alone without building its unit: nearly every file is far
// smaller than a unit, and anything a unit of one file holds besides its data is at most a few
// blocks for each folder on its path and each extent, a fixed part, and with -m at most
// `manifest` bytes.
Verdict QuickVerdict(const Settings& settings, std::uint64_t size, std::int32_t depth,
                     std::uint64_t manifest) {
  if (settings.fileSystem == FileSystem::kFat32 && size > kFat32FileLimit) {
    return Verdict::kTooLarge;
  }
  const std::uint64_t data =
      SaturatingAdd(RoundUp(RoundUp(size, settings.clusterSize), DataBlock(settings)), manifest);
  if (data > settings.unitSize) return manifest == 0 ? Verdict::kTooLarge : Verdict::kUnsure;
  if (settings.fileSystem == FileSystem::kNone) return Verdict::kFits;
  const std::uint64_t overhead = settings.fileSystem == FileSystem::kIso
                                     ? IsoLoneFileOverhead(size, depth)
                                     : FatLoneFileOverhead(settings, depth);
  if (overhead < settings.unitSize && data <= settings.unitSize - overhead) return Verdict::kFits;
  return Verdict::kUnsure;
}

}  // namespace

std::unique_ptr<MediumModel> MakeModel(const Settings& settings, const Catalogue& catalogue) {
  switch (settings.fileSystem) {
    case FileSystem::kIso:
      return MakeIsoModel(settings, catalogue);
    case FileSystem::kFat32:
      return MakeFat32Model(settings, catalogue);
    case FileSystem::kNone:
      break;
  }
  return MakePlainModel(settings, catalogue);
}

bool SurelyFitsAlone(const Settings& settings, std::uint64_t size, std::int32_t depth) {
  return QuickVerdict(settings, size, depth, 0) == Verdict::kFits;
}

bool IsTooLarge(const Settings& settings, MediumModel* model, const FileEntry& file) {
  const Verdict verdict =
      QuickVerdict(settings, file.size, file.folder->depth, model->LoneManifestBytes(file));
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
