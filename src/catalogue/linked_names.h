// Files the scan reached by several names: hard links, and links it followed to a file it lists
// elsewhere too. Each is told by its device and inode, whatever the path.
#pragma once

#include "job/job.h"
#include "job/result.h"

// Groups the names of each file reached by more than one (files left out as too large aside):
// the first in list order is planned and copied as any file, the others follow it. Nothing is
// grouped with -f=fat32, which holds no links: there every name is a file of its own. Returns 0,
// or 5 when memory runs out.
ResultCode GroupLinkedNames(const Settings& settings, Catalogue* catalogue);
