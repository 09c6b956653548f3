// What fitting places: a file, or (with -k) a folder kept whole with everything under it. A
// folder's files are a run of the file list, since the scan lists a folder's tree before it
// goes on.
#pragma once

#include <cstdint>
#include <vector>

#include "job/job.h"
#include "job/links.h"
#include "media/medium.h"

struct Item {
  FileEntry* first = nullptr;  // its first file in list order
  std::uint32_t files = 0;     // the run of the list it spans, files left out as too large too
  std::uint64_t size = 0;      // its files' data as the medium takes them
};

// A file on its own as an item, with the later names of its file, if any.
Item FileItem(const MediumModel& model, FileEntry* file);

// The items of a catalogue in list order: each file on its own, or with keepDepth each folder
// that many levels below the source, whole. A folder too large for a unit is split into its
// files and sub-folders, each sub-folder again kept whole where it fits, and named with
// "Splitting ... (larger than a unit)". Files left out as too large belong to no item.
std::vector<Item> BuildItems(const Settings& settings, const Catalogue& catalogue,
                             MediumModel* model);

// True when `item` goes into `unit` with room to spare; the unit is left as it was.
bool ItemFits(const LinkGroups& links, MediumModel* model, int unit, const Item& item);

// Calls `visit` with each file of the item that is to be placed: each of its files, and after
// the first name of a file of several names the others, wherever they lie (job/links.h): a
// later name goes where its first name goes, so it is placed with that one's item, not its own.
template <typename Visit>
void ForEachFile(const LinkGroups& links, const Item& item, Visit visit) {
  FileEntry* file = item.first;
  for (std::uint32_t i = 0; i < item.files; ++i, file = NextFile(file)) {
    if (file->unit == UNIT_IGNORED || IsLaterName(*file)) continue;
    visit(file);
    for (FileEntry* later : LaterNamesOf(links, *file)) visit(later);
  }
}
