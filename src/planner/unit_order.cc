/*
 * Gathers a plan's files into one array, unit by unit, by counting sort: one pass counts each
 * unit's files, a running sum turns counts into start offsets, and a second pass puts each file in
 * its unit's next slot. Files with a negative unit are left out. OrderFilesByUnit must run before
 * FilesOfUnit.
 */
#include "planner/unit_order.h"

#include <new>

namespace {

void GroupByUnit(const Catalogue& catalogue, std::size_t units, UnitOrder* order) {
  order->begin.assign(units + 1, 0);
  for (const FileEntry* file = catalogue.fileHead; file != nullptr; file = NextFile(file)) {
    if (file->unit >= 0) ++order->begin[static_cast<std::size_t>(file->unit) + 1];
  }
  // Counts sit one slot up, so the running sum gives each unit's start: files in units 0, 1 and 0
  // count to begin = {0, 2, 1} and sum to {0, 2, 3}.
  for (std::size_t unit = 0; unit < units; ++unit) order->begin[unit + 1] += order->begin[unit];
  order->files.assign(order->begin[units], nullptr);
  std::vector<std::size_t> next(order->begin.begin(), order->begin.end() - 1);
  for (FileEntry* file = catalogue.fileHead; file != nullptr; file = NextFile(file)) {
    if (file->unit >= 0) order->files[next[static_cast<std::size_t>(file->unit)]++] = file;
  }
}

}  // namespace

ResultCode OrderFilesByUnit(const Catalogue& catalogue, const Plan& plan, UnitOrder* order) {
  // Fitting leaves no unit above highestUnit, so every placed file has its place.
  try {
    GroupByUnit(catalogue, static_cast<std::size_t>(plan.highestUnit) + 1, order);
  } catch (const std::bad_alloc&) {
    return RESULT_OUT_OF_MEMORY;
  }
  return RESULT_NONE;
}

std::span<FileEntry* const> FilesOfUnit(const UnitOrder& order, int unit) {
  const std::size_t index = static_cast<std::size_t>(unit);
  return std::span<FileEntry* const>(order.files)
      .subspan(order.begin[index], order.begin[index + 1] - order.begin[index]);
}
