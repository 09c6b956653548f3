// Finishing what an earlier run of the same plan began (-r): every unit folder that exists is
// checked against the plan before anything is written.
#pragma once

#include <vector>

#include "job/job.h"
#include "job/result.h"
#include "planner/unit_order.h"
#include "platform/platform.h"
#include "writer/unit_manifest.h"

// What a unit holds of its manifest already (-r -m).
struct KeptManifest {
  bool checksums = false;
  bool catalogue = false;
};

// Walks each existing unit folder of the open `destination` once. A copy with its source's size
// and modification time is marked resumed (it is not copied again, only given its source's
// mode and owner where they differ); a missing one is left to be copied. A copy that differs, a
// later name of a file (job/links.h) that is not a link of its first name's kept copy, anything
// the plan does not put there, a unit folder the plan has no unit for, and a unit
// folder of another user, are listed, one line each, and the run fails before anything is
// created, copied or removed. Without such conflicts, the hidden temporaries an interrupted
// run left behind are removed. With -m, `catalogue` is the run's: a SHA256SUMS or CATALOGUE.tsv
// at a unit's root is kept where it is the one this run would write (the catalogue's opening
// line then becomes the run's), and marked in (*kept)[unit]; another is a conflict. Returns 0,
// 5, 9 or 12.
ResultCode CheckUnitsToResume(const Settings& settings, const LinkGroups& links, const Plan& plan,
                              const UnitOrder& order, const platform::Folder& destination,
                              RunCatalogue* catalogue, std::vector<KeptManifest>* kept);
