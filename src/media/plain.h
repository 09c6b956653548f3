// A unit as its files' data in whole clusters, without a file system's own records.
#pragma once

#include <memory>

#include "job/job.h"
#include "media/medium.h"

std::unique_ptr<MediumModel> MakePlainModel(const Settings& settings, const Catalogue& catalogue);
