#include "planner/pack.h"

#include <algorithm>
#include <bit>

#include "planner/bounds.h"
#include "planner/items.h"
#include "planner/placement.h"
#include "planner/search.h"
#include "report/report.h"

namespace {

// The steps the search may take: the same plan for the same items on every machine, and a few
// tenths of a second at most on a current one; fewer for fewer items, which need fewer.
constexpr std::uint64_t kSearchBudget = 40'000'000;
constexpr std::uint64_t kStepsPerItem = 40'000;
// The most items the search holds, the largest: a million files cost no more memory than a few
// percent of their catalogue, and the small ones fill the gaps the search leaves.
constexpr std::size_t kMostSearched = std::size_t{1} << 16;
// Plans of the search whose units turn out too full by the medium's model are searched again
// with that much less room, a few times at most.
constexpr int kSearchTries = 3;
// The dual feasible functions the bound tries: beyond a dozen they add little.
constexpr std::uint64_t kBoundFunctions = 12;

// The items packing places: a list of them, or each file of the catalogue on its own, walked in
// list order without a list (which would cost a quarter of the catalogue's memory).
struct ItemSource {
  const Catalogue* catalogue = nullptr;
  // The fitting, whose model (made anew for every plan tried) tells each file's data.
  const Fitting* fitting = nullptr;
  std::span<const Item> items;
  bool files = false;
};

template <typename Visit>
void ForEachItem(const ItemSource& source, Visit visit) {
  if (!source.files) {
    for (const Item& item : source.items) visit(item);
    return;
  }
  for (FileEntry* file = source.catalogue->fileHead; file != nullptr; file = NextFile(file)) {
    // A later name of a file goes with its first name's item.
    if (file->unit != UNIT_IGNORED && !IsLaterName(*file)) {
      visit(FileItem(*source.fitting->model, file));
    }
  }
}

// A size's place on a scale of 16 steps per power of two, which grows with the size.
std::size_t ScaleOf(std::uint64_t size) {
  const int width = static_cast<int>(std::bit_width(size));
  const std::uint64_t top = width <= 5 ? size << (5 - width) : size >> (width - 5);
  return static_cast<std::size_t>(width) * 16 + static_cast<std::size_t>(top & 15);
}

// The large items, in list order, and the total of all.
struct Large {
  std::vector<Item> items;
  std::vector<std::uint64_t> sizes;
  SizeTotal total;        // of every item, in units of the bound's capacity
  std::size_t count = 0;  // every item
};

// The items from the smallest scale step that keeps them within kMostSearched, in list order.
Large LargeItems(const ItemSource& source, std::uint64_t capacity) {
  Large large;
  std::vector<std::size_t> counts(65 * 16, 0);
  ForEachItem(source, [&](const Item& item) {
    ++counts[ScaleOf(item.size)];
    ++large.count;
    AddToTotal(&large.total, item.size, capacity);
  });
  std::size_t from = 0;
  if (large.count > kMostSearched) {
    std::size_t above = 0;
    from = counts.size();
    while (from > 0 && above + counts[from - 1] <= kMostSearched) above += counts[--from];
    large.items.reserve(above);
    large.sizes.reserve(above);
  } else {
    large.items.reserve(large.count);
    large.sizes.reserve(large.count);
  }
  ForEachItem(source, [&](const Item& item) {
    if (ScaleOf(item.size) < from) return;
    large.items.push_back(item);
    large.sizes.push_back(item.size);
  });
  return large;
}

// How a plan is made: from the search's units for the large items, by first fit decreasing
// through the medium's model, or by first fit in list order. The items not placed first follow
// in list order, each into the lowest unit with room.
enum class Way { kSearched, kLargestFirst, kListOrder };

struct Candidate {
  Way way = Way::kListOrder;
  Packing searched;  // kSearched: each large item's unit
  int count = 0;
  ResultCode result = RESULT_NONE;
  std::uint64_t overhead = 0;  // the most any unit takes besides its items' data
};

// The unit an item went into: the one its files name.
int UnitOf(const LinkGroups& links, const Item& item) {
  int unit = 0;
  bool found = false;
  ForEachFile(links, item, [&](const FileEntry* file) {
    if (!found) unit = file->unit;
    found = true;
  });
  return unit;
}

// Places every item the candidate's way, through the medium's model. The plan holds it after.
void Realize(Fitting* fitting, const ItemSource& source, const Large& large, Candidate* plan) {
  StartFitting(fitting);
  Plan* fitted = fitting->plan;
  std::vector<std::uint64_t> data(MAX_UNITS, 0);
  plan->result = RESULT_NONE;
  const auto place = [&](const Item& item) {
    if (plan->result != RESULT_NONE) return;
    plan->result = FitBestFit(fitting, item);
    if (fitting->currentUnit > fitted->highestUnit) fitted->highestUnit = fitting->currentUnit;
    if (plan->result == RESULT_NONE) {
      data[static_cast<std::size_t>(UnitOf(fitting->catalogue->links, item))] += item.size;
    }
  };
  if (plan->way == Way::kSearched) {
    std::uint32_t highest = 0;
    for (std::size_t i = 0; i < large.items.size(); ++i) {
      const std::uint32_t unit = plan->searched.units[i];
      PlaceItem(fitting, static_cast<int>(unit), large.items[i]);
      data[unit] += large.items[i].size;
      highest = std::max(highest, unit);
    }
    fitting->currentUnit = static_cast<std::uint16_t>(highest);
    fitted->highestUnit = fitting->currentUnit;
  } else if (plan->way == Way::kLargestFirst) {
    for (const std::uint32_t i : LargestFirst(large.sizes)) place(large.items[i]);
  }
  std::size_t next = 0;  // the next large item in list order
  ForEachItem(source, [&](const Item& item) {
    if (plan->way != Way::kListOrder && next < large.items.size() &&
        large.items[next].first == item.first) {
      ++next;
      return;
    }
    place(item);
  });
  plan->count = fitted->highestUnit + 1;
  plan->overhead = 0;
  // A plan that ran out of units stopped at one past the last there is.
  for (int unit = 0; unit < std::min(plan->count, MAX_UNITS); ++unit) {
    const std::uint64_t fill = fitted->unitFill[static_cast<std::size_t>(unit)];
    const std::uint64_t unitData = data[static_cast<std::size_t>(unit)];
    plan->overhead = std::max(plan->overhead, fill > unitData ? fill - unitData : 0);
    // Only the search's units can be too full: it counted with an estimate of the overhead.
    if (fill > fitting->settings.unitSize && plan->result == RESULT_NONE) {
      plan->result = RESULT_OUT_OF_UNITS;
    }
  }
}

Candidate PlanOf(Way way) {
  Candidate plan;
  plan.way = way;
  return plan;
}

bool Better(const Candidate& plan, const Candidate& than) {
  if (plan.result != RESULT_NONE) return false;
  return than.result != RESULT_NONE || plan.count < than.count;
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

// What every item's data is a multiple of.
std::uint64_t Granule(const Settings& settings) {
  const std::uint64_t block = DataBlock(settings);
  if (block == 0) return std::max<std::uint64_t>(settings.clusterSize, 1);
  if (settings.clusterSize != 0 && settings.clusterSize % block == 0) return settings.clusterSize;
  return block;
}

std::uint64_t RoundDown(std::uint64_t size, std::uint64_t granule) {
  return size - size % granule;
}

void SayHowFew(const Settings& settings, const Candidate& plan, std::uint64_t bound) {
  const std::int64_t keptWhole = settings.keepDepth > 0 ? 1 : 0;
  if (static_cast<std::uint64_t>(plan.count) <= bound) {
    report::TellCounts(report::Event::kPackedFewest, plan.count, keptWhole);
  } else {
    report::TellCounts(report::Event::kPackedAboveBound, plan.count,
                       static_cast<std::int64_t>(bound), keptWhole);
  }
}

ResultCode Pack(Fitting* fitting, const ItemSource& source) {
  const Settings& settings = fitting->settings;
  const std::uint64_t unitSize = settings.unitSize;
  // Every unit holds its items' data, in whole clusters, and at least what a unit of one empty
  // file takes besides.
  const std::uint64_t granule = Granule(settings);
  const std::uint64_t leastOverhead =
      std::min(unitSize, LeastOverhead(settings, *fitting->catalogue));
  const std::uint64_t capacity =
      std::max<std::uint64_t>(RoundDown(unitSize - leastOverhead, granule), 1);
  const Large large = LargeItems(source, capacity);
  std::vector<std::uint64_t> ascending(large.sizes.rbegin(), large.sizes.rend());
  std::sort(ascending.begin(), ascending.end());
  const std::uint64_t bound = std::max<std::uint64_t>(
      {1, TotalBound(large.total), MartelloTothBoundOfSorted(ascending, capacity),
       DualFeasibleBoundOfSorted(ascending, capacity, kBoundFunctions)});
  std::vector<std::uint64_t>().swap(ascending);
  const auto done = [&](const Candidate& plan) {
    return plan.result == RESULT_NONE && static_cast<std::uint64_t>(plan.count) <= bound;
  };

  Candidate best;
  best.result = RESULT_OUT_OF_UNITS;
  bool realized = false;  // the plan holds the best candidate
  const auto consider = [&](Candidate plan) {
    Realize(fitting, source, large, &plan);
    const std::uint64_t overhead = plan.overhead;
    realized = Better(plan, best);
    if (realized) best = std::move(plan);
    return overhead;
  };
  // With a file system or a manifest, first fit decreasing through the model, as a start and for
  // what the fullest unit takes besides its data.
  const bool modelled = !fitting->model->AddsOnlyData();
  if (modelled) consider(PlanOf(Way::kLargestFirst));
  // The search works on the data alone, with the room the fullest unit's records leave, and
  // again with less where its plan turns out too full by the model.
  std::uint64_t overhead = best.result == RESULT_NONE ? best.overhead : leastOverhead;
  const std::uint32_t target =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(bound, MAX_UNITS));
  const std::uint64_t budget = std::min(kSearchBudget, kStepsPerItem * large.sizes.size());
  for (int attempt = 0; attempt < kSearchTries && !done(best); ++attempt) {
    const std::uint64_t room = RoundDown(unitSize - std::min(unitSize, overhead), granule);
    if (std::any_of(large.sizes.begin(), large.sizes.end(),
                    [&](std::uint64_t size) { return size > room; })) {
      break;
    }
    Candidate searched = PlanOf(Way::kSearched);
    searched.searched = PackSizes(large.sizes, room, target, budget);
    const std::uint32_t units = searched.searched.count;
    if (units > MAX_UNITS ||
        (best.result == RESULT_NONE && units >= static_cast<std::uint32_t>(best.count))) {
      break;
    }
    const std::uint64_t seen = consider(std::move(searched));
    if (!modelled || done(best)) break;
    overhead = std::max(overhead + granule, seen);
  }
  // First fit in list order, -b's plan, which packing never does worse than.
  if (!done(best)) consider(PlanOf(Way::kListOrder));
  if (best.result != RESULT_NONE) {
    if (bound > MAX_UNITS) {
      report::TellCounts(report::Event::kNoPlanBelow, static_cast<std::int64_t>(bound));
    }
    return RESULT_OUT_OF_UNITS;
  }
  if (!realized) Realize(fitting, source, large, &best);
  SayHowFew(settings, best, bound);
  return RESULT_NONE;
}

}  // namespace

ResultCode FitPacked(Fitting* fitting, std::span<const Item> items) {
  return Pack(fitting, ItemSource{fitting->catalogue, fitting, items, false});
}

ResultCode FitPackedFiles(Fitting* fitting) {
  return Pack(fitting, ItemSource{fitting->catalogue, fitting, {}, true});
}
