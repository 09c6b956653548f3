// The manifest's part of a plan (-m): fitting reserves the most CATALOGUE.tsv can take on every
// unit; once every file has its unit, the catalogue's size is known to the byte.
#pragma once

#include "job/job.h"
#include "planner/unit_order.h"

// Makes the catalogue's size the one of this plan, and each unit's bytes what the unit takes
// with it: no more than fitting counted, since the catalogue only shrinks.
void SettleManifest(const Settings& settings, Catalogue* catalogue, Plan* plan,
                    const UnitOrder& order);
