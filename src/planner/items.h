// What fitting places: a file, or (with -k) a folder kept whole with everything under it. A
// folder's files are a run of the file list, since the scan lists a folder's tree before it
// goes on.
#pragma once

#include <cstdint>
#include <vector>

#include "job/job.h"
#include "media/medium.h"

struct Item {
  FileEntry* first = nullptr;  // its first file in list order
  std::uint32_t files = 0;     // the run of the list it spans, files left out as too large too
  std::uint64_t size = 0;      // its files' data as the medium takes them
};

// The items of a catalogue in list order: each file on its own, or with keepDepth each folder
// that many levels below the source, whole. A folder too large for a unit is split into its
// files and sub-folders, each sub-folder again kept whole where it fits, and named with
// "Splitting ... (larger than a unit)". Files left out as too large belong to no item.
std::vector<Item> BuildItems(const Settings& settings, const Catalogue& catalogue,
                             MediumModel* model);

// True when `item` goes into `unit` with room to spare; the unit is left as it was.
bool ItemFits(MediumModel* model, int unit, const Item& item);

// Calls `visit` with each file of the item that is to be placed.
template <typename Visit>
void ForEachFile(const Item& item, Visit visit) {
  FileEntry* file = item.first;
  for (std::uint32_t i = 0; i < item.files; ++i, file = file->next) {
    if (file->unit != UNIT_IGNORED) visit(file);
  }
}
