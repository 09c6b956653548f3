// A unit as the ISO 9660 image with Rock Ridge and Joliet it becomes.
#pragma once

#include <cstdint>
#include <memory>

#include "job/job.h"
#include "media/medium.h"

std::unique_ptr<MediumModel> MakeIsoModel(const Settings& settings, const Catalogue& catalogue);

// At least what an image holding one file of `size` bytes, `depth` folders deep, takes besides
// the file's data: its tree, the path tables, descriptors and padding, with room to spare.
std::uint64_t IsoLoneFileOverhead(std::uint64_t size, std::int32_t depth);
