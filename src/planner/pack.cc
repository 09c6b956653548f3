#include "planner/pack.h"

#include <algorithm>
#include <numeric>

#include "job/arithmetic.h"
#include "planner/bounds.h"
#include "planner/items.h"
#include "planner/placement.h"
#include "report/report.h"

namespace {

// The subsets the search may look at: a few hundred milliseconds at most, the same for the same
// items on every machine.
constexpr std::uint64_t kSearchBudget = 20'000'000;

// A packing: each item's unit, and how many units it uses.
struct Packing {
  std::vector<int> units;
  int count = 0;
  ResultCode result = RESULT_NONE;
};

// First fit on the items' sizes alone, in `order`: what the model gives where it adds nothing to
// the data. Touches no file, so that the order it takes them in costs nothing; `sizes` are the
// items' sizes in that order, read one after the other rather than picked out of the items.
Packing FirstFitOnSizes(Fitting* fitting, std::span<const std::uint64_t> sizes,
                        std::span<const std::size_t> order) {
  std::array<std::uint64_t, MAX_UNITS>& unitFill = fitting->plan->unitFill;
  unitFill.fill(0);
  ResetRooms(&fitting->rooms, fitting->settings.unitSize, unitFill);
  Packing packing{std::vector<int>(order.size(), 0), 0, RESULT_NONE};
  int highest = 0;
  for (std::size_t at = 0; at < order.size(); ++at) {
    const std::size_t index = order[at];
    const std::uint64_t size = sizes[at];
    // Units not opened yet are empty, so the lowest with room is an open one, or the next to
    // open when none of those has room.
    const int unit = LowestUnitWithRoom(fitting->rooms, size, 0);
    if (unit >= MAX_UNITS) {
      packing.result = RESULT_OUT_OF_UNITS;
      return packing;
    }
    highest = std::max(highest, unit);
    std::uint64_t& fill = unitFill[static_cast<std::size_t>(unit)];
    fill = SaturatingAdd(fill, size);
    SetRoom(&fitting->rooms, unit, fill);
    packing.units[index] = unit;
  }
  packing.count = highest + 1;
  return packing;
}

Packing FirstFit(Fitting* fitting, std::span<const Item> items,
                 std::span<const std::uint64_t> sizes, std::span<const std::size_t> order) {
  if (fitting->model->AddsOnlyData()) {
    return FirstFitOnSizes(fitting, sizes, order);
  }
  StartFitting(fitting);
  Plan* plan = fitting->plan;
  Packing packing{std::vector<int>(items.size(), 0), 0, RESULT_NONE};
  for (const std::size_t index : order) {
    packing.result = FitBestFit(fitting, items[index]);
    if (fitting->currentUnit > plan->highestUnit) plan->highestUnit = fitting->currentUnit;
    if (packing.result != RESULT_NONE) return packing;
    packing.units[index] = fitting->currentUnit;
    // The unit the item went into is the one its first file now names.
    ForEachFile(items[index], [&](const FileEntry* file) { packing.units[index] = file->unit; });
  }
  packing.count = plan->highestUnit + 1;
  return packing;
}

void Apply(Fitting* fitting, std::span<const Item> items, const Packing& packing) {
  StartFitting(fitting);
  for (std::size_t i = 0; i < items.size(); ++i) PlaceItem(fitting, packing.units[i], items[i]);
  fitting->plan->highestUnit = static_cast<std::uint16_t>(std::max(packing.count, 1) - 1);
  fitting->currentUnit = fitting->plan->highestUnit;
}

// True when every unit of the packing fits by the medium's own model.
bool Fits(Fitting* fitting, std::span<const Item> items, const Packing& packing) {
  Apply(fitting, items, packing);
  for (int unit = 0; unit < packing.count; ++unit) {
    if (fitting->plan->unitFill[static_cast<std::size_t>(unit)] > fitting->settings.unitSize) {
      return false;
    }
  }
  return true;
}

// What a unit holding a single empty file takes: what any unit with a file takes besides data.
std::uint64_t LeastOverhead(const Settings& settings, const Catalogue& catalogue) {
  if ((settings.fileSystem == FileSystem::kNone && !settings.manifest) ||
      catalogue.folderHead == nullptr) {
    return 0;
  }
  FileEntry empty;
  empty.name = "a";
  empty.folder = catalogue.folderHead;
  return MakeModel(settings, catalogue)->SizeWith(0, empty);
}

// The most any unit of a packing takes besides its data.
std::uint64_t MostOverhead(const Plan& fitted, std::span<const Item> items,
                           const Packing& packing) {
  std::vector<std::uint64_t> data(static_cast<std::size_t>(packing.count), 0);
  for (std::size_t i = 0; i < items.size(); ++i) {
    data[static_cast<std::size_t>(packing.units[i])] += items[i].size;
  }
  std::uint64_t most = 0;
  for (int unit = 0; unit < packing.count; ++unit) {
    const std::uint64_t fill = fitted.unitFill[static_cast<std::size_t>(unit)];
    const std::uint64_t unitData = data[static_cast<std::size_t>(unit)];
    most = std::max(most, fill > unitData ? fill - unitData : 0);
  }
  return most;
}

struct Search {
  std::span<const std::uint64_t> sizes;
  std::vector<std::size_t> left;  // items not yet in a unit, largest first
  std::uint64_t capacity = 0;
  std::uint64_t budget = 0;
  std::vector<std::size_t> chosen;  // positions in `left`
  std::vector<std::size_t> best;
  std::uint64_t bestSlack = 0;
};

void Explore(Search* search, std::size_t from, std::uint64_t load) {
  if (search->budget == 0 || search->bestSlack == 0) return;
  --search->budget;
  const std::uint64_t slack = search->capacity - load;
  if (slack < search->bestSlack) {
    search->bestSlack = slack;
    search->best = search->chosen;
  }
  std::uint64_t tried = 0;  // an item of the same size as one just tried leads nowhere new
  bool any = false;
  for (std::size_t i = from; i < search->left.size(); ++i) {
    // Every item looked at is paid for, so that no list is too long for the budget.
    if (search->budget == 0) return;
    --search->budget;
    const std::uint64_t size = search->sizes[search->left[i]];
    if (size > slack || (any && size == tried)) continue;
    any = true;
    tried = size;
    search->chosen.push_back(i);
    Explore(search, i + 1, load + size);
    search->chosen.pop_back();
    if (search->budget == 0 || search->bestSlack == 0) return;
  }
}

// The items' indexes from the largest size down, ties in list order: a stable radix sort on
// 16 bits at a time, which a million sizes take in a few passes over two arrays.
std::vector<std::size_t> LargestFirst(std::span<const std::uint64_t> sizes) {
  std::vector<std::size_t> passes[2] = {std::vector<std::size_t>(sizes.size()),
                                        std::vector<std::size_t>(sizes.size())};
  std::iota(passes[0].begin(), passes[0].end(), 0);
  std::uint64_t largest = 0;
  for (const std::uint64_t size : sizes) largest = std::max(largest, size);
  std::vector<std::size_t> counts(1 << 16);
  int current = 0;
  for (int shift = 0; shift < 64 && (largest >> shift) != 0; shift += 16) {
    std::fill(counts.begin(), counts.end(), 0);
    // Descending: digits counted from the top down.
    const auto digit = [&](std::size_t index) {
      return 0xFFFF - ((sizes[index] >> shift) & 0xFFFF);
    };
    const std::vector<std::size_t>& from = passes[current];
    std::vector<std::size_t>& to = passes[1 - current];
    for (const std::size_t index : from) ++counts[digit(index)];
    std::size_t at = 0;
    for (std::size_t& count : counts) {
      const std::size_t here = count;
      count = at;
      at += here;
    }
    for (const std::size_t index : from) to[counts[digit(index)]++] = index;
    current = 1 - current;
  }
  return std::move(passes[current]);
}

}  // namespace

std::vector<std::vector<std::size_t>> MinimumBinSlack(std::span<const std::uint64_t> sizes,
                                                      std::span<const std::size_t> order,
                                                      std::uint64_t capacity,
                                                      std::uint64_t budget) {
  Search search;
  search.sizes = sizes;
  search.left.assign(order.begin(), order.end());
  search.capacity = capacity;
  search.budget = budget;
  std::vector<std::vector<std::size_t>> units;
  while (!search.left.empty()) {
    // The largest item left opens the unit; the rest of it is searched for.
    const std::size_t first = search.left.front();
    if (sizes[first] > capacity) return {};
    search.chosen.clear();
    search.best.clear();
    search.bestSlack = capacity - sizes[first] + 1;
    Explore(&search, 1, sizes[first]);
    search.best.insert(search.best.begin(), 0);
    if (search.budget == 0 && !search.left.empty() && search.bestSlack != 0) return {};
    std::vector<std::size_t> unit;
    for (const std::size_t at : search.best) unit.push_back(search.left[at]);
    // What is left, in one pass, paid for too.
    std::size_t kept = 0;
    std::size_t next = 0;
    for (std::size_t i = 0; i < search.left.size(); ++i) {
      if (next < search.best.size() && search.best[next] == i) {
        ++next;
      } else {
        search.left[kept++] = search.left[i];
      }
    }
    search.left.resize(kept);
    search.budget -= std::min<std::uint64_t>(search.budget, kept);
    units.push_back(std::move(unit));
  }
  return units;
}

ResultCode FitPacked(Fitting* fitting, std::span<const Item> items) {
  const Settings& settings = fitting->settings;
  const std::uint64_t unitSize = settings.unitSize;
  std::vector<std::uint64_t> sizes(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) sizes[i] = items[i].size;
  // Largest first, ties in list order.
  const std::vector<std::size_t> largestFirst = LargestFirst(sizes);
  std::vector<std::uint64_t> descending(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) descending[i] = sizes[largestFirst[i]];
  const std::vector<std::uint64_t> ascending(descending.rbegin(), descending.rend());

  // Every unit holds its files' data and at least what a unit of one empty file takes.
  const std::uint64_t overhead = std::min(unitSize, LeastOverhead(settings, *fitting->catalogue));
  const std::uint64_t bound =
      std::max<std::uint64_t>(1, MartelloTothBoundOfSorted(ascending, unitSize - overhead));

  const bool modelled = !fitting->model->AddsOnlyData();
  Packing best = FirstFit(fitting, items, descending, largestFirst);
  // The plan holds the best packing already, where it was placed file by file.
  bool applied = modelled;
  if (best.result != RESULT_NONE || static_cast<std::uint64_t>(best.count) > bound) {
    std::vector<std::size_t> listOrder(items.size());
    std::iota(listOrder.begin(), listOrder.end(), 0);
    const Packing firstFit = FirstFit(fitting, items, sizes, listOrder);
    const bool better = firstFit.result == RESULT_NONE &&
                        (best.result != RESULT_NONE || firstFit.count < best.count);
    applied = better && modelled;
    if (better) best = firstFit;
  }
  if (best.result == RESULT_NONE && static_cast<std::uint64_t>(best.count) > bound) {
    // The search works on data alone, with the room the fullest unit's file system left it;
    // its packing is kept only if every unit fits by the model too.
    if (!applied) Apply(fitting, items, best);
    const std::uint64_t room =
        unitSize - std::min(unitSize, MostOverhead(*fitting->plan, items, best));
    const auto units = MinimumBinSlack(sizes, largestFirst, room, kSearchBudget);
    if (!units.empty() && static_cast<int>(units.size()) < best.count) {
      Packing searched{std::vector<int>(items.size(), 0), static_cast<int>(units.size()),
                       RESULT_NONE};
      for (std::size_t unit = 0; unit < units.size(); ++unit) {
        for (const std::size_t item : units[unit]) searched.units[item] = static_cast<int>(unit);
      }
      applied = searched.count <= MAX_UNITS && Fits(fitting, items, searched);
      if (applied) best = searched;
    } else {
      applied = true;  // Apply above
    }
  }
  if (best.result != RESULT_NONE) return best.result;
  if (!applied) Apply(fitting, items, best);
  if (static_cast<std::uint64_t>(best.count) <= bound) {
    report::TellCounts(report::Event::kPackedFewest, best.count);
  } else {
    report::TellCounts(report::Event::kPackedAboveBound, best.count,
                       static_cast<std::int64_t>(bound));
  }
  return RESULT_NONE;
}
