// The model a run plans with, chosen by -f, and what is told with it of a file or a unit.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "job/job.h"
#include "media/medium.h"

// The model for a run's settings and catalogue, every unit empty.
std::unique_ptr<MediumModel> MakeModel(const Settings& settings, const Catalogue& catalogue);

// True when a file can't go into any unit, not even an empty one. For a model that holds no
// unit's files yet (it uses unit 0 as scratch).
bool IsTooLarge(const Settings& settings, MediumModel* model, const FileEntry& file);

// True when a file of `size` bytes in a folder `depth` names deep surely fits an empty unit:
// the scan's test as it goes, which leaves IsTooLarge only the few files near a unit's size.
// Not for -m, whose manifest is sized once the scan is done.
bool SurelyFitsAlone(const Settings& settings, std::uint64_t size, std::int32_t depth);

// The bytes a unit holding exactly `files` takes on its medium: the model as a plain function.
std::uint64_t UnitSizeOf(const Settings& settings, const Catalogue& catalogue,
                         std::span<const FileEntry* const> files);
