// A unit as the FAT32 volume it becomes.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "job/job.h"
#include "media/medium.h"

std::unique_ptr<MediumModel> MakeFat32Model(const Settings& settings, const Catalogue& catalogue);

// The bytes of folder entries a name takes: 32, and 32 more per 13 UTF-16 characters of a name
// that is not a short one.
std::uint32_t FatNameBytes(std::string_view name);

// At least what a volume holding one file `depth` folders deep takes besides the file's data:
// its folders' clusters, with room to spare, and the volume's tables.
std::uint64_t FatLoneFileOverhead(const Settings& settings, std::int32_t depth);
