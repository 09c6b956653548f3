#include "planner/pack.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <numeric>

#include "planner/bounds.h"
#include "planner/fit.h"
#include "planner/items.h"
#include "planner/medium.h"
#include "planner/search.h"
#include "planner/unit_room.h"
#include "text/size_text.h"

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
  const Job* job = nullptr;
  const MediumModel* model = nullptr;
  std::span<const Item> items;
  bool files = false;
};

template <typename Visit>
void ForEachItem(const ItemSource& source, Visit visit) {
  if (!source.files) {
    for (const Item& item : source.items) visit(item);
    return;
  }
  for (FileEntry* file = source.job->fileHead; file != nullptr; file = file->next) {
    if (file->unit != UNIT_IGNORED) visit(Item{file, 1, DataBytes(*source.model, file->size)});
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

struct Plan {
  Way way = Way::kListOrder;
  Packing searched;  // kSearched: each large item's unit
  int count = 0;
  ResultCode result = RESULT_NONE;
  std::uint64_t overhead = 0;  // the most any unit takes besides its items' data
};

// The unit an item went into: the one its files name.
int UnitOf(const Item& item) {
  int unit = 0;
  bool found = false;
  ForEachFile(item, [&](const FileEntry* file) {
    if (!found) unit = file->unit;
    found = true;
  });
  return unit;
}

// Places every item the plan's way, through the medium's model. The job holds the plan after.
void Realize(Job* job, MediumModel* model, const ItemSource& source, const Large& large,
             Plan* plan) {
  StartFitting(job, model);
  std::vector<std::uint64_t> data(MAX_UNITS, 0);
  plan->result = RESULT_NONE;
  const auto place = [&](const Item& item) {
    if (plan->result != RESULT_NONE) return;
    plan->result = FitBestFit(job, model, item);
    if (job->currentUnit > job->highestUnit) job->highestUnit = job->currentUnit;
    if (plan->result == RESULT_NONE) data[static_cast<std::size_t>(UnitOf(item))] += item.size;
  };
  if (plan->way == Way::kSearched) {
    std::uint32_t highest = 0;
    for (std::size_t i = 0; i < large.items.size(); ++i) {
      const std::uint32_t unit = plan->searched.units[i];
      PlaceItem(job, model, static_cast<int>(unit), large.items[i]);
      data[unit] += large.items[i].size;
      highest = std::max(highest, unit);
    }
    job->currentUnit = static_cast<std::uint16_t>(highest);
    job->highestUnit = job->currentUnit;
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
  plan->count = job->highestUnit + 1;
  plan->overhead = 0;
  for (int unit = 0; unit < plan->count; ++unit) {
    const std::uint64_t fill = job->unitFill[static_cast<std::size_t>(unit)];
    const std::uint64_t unitData = data[static_cast<std::size_t>(unit)];
    plan->overhead = std::max(plan->overhead, fill > unitData ? fill - unitData : 0);
    // Only the search's units can be too full: it counted with an estimate of the overhead.
    if (fill > job->unitSize && plan->result == RESULT_NONE) plan->result = RESULT_OUT_OF_UNITS;
  }
}

Plan PlanOf(Way way) {
  Plan plan;
  plan.way = way;
  return plan;
}

bool Better(const Plan& plan, const Plan& than) {
  if (plan.result != RESULT_NONE) return false;
  return than.result != RESULT_NONE || plan.count < than.count;
}

// What a unit holding a single empty file takes: what any unit with a file takes besides data.
std::uint64_t LeastOverhead(const Job& job) {
  if (job.fileSystem == FileSystem::kNone || job.folderHead == nullptr) return 0;
  FileEntry empty;
  empty.name = "a";
  empty.folder = job.folderHead;
  MediumModel model;
  StartModel(job, &model);
  return SizeWith(&model, 0, empty);
}

// What every item's data is a multiple of.
std::uint64_t Granule(const MediumModel& model) {
  if (model.block == 0) return std::max<std::uint64_t>(model.clusterSize, 1);
  if (model.clusterSize != 0 && model.clusterSize % model.block == 0) return model.clusterSize;
  return model.block;
}

std::uint64_t RoundDown(std::uint64_t size, std::uint64_t granule) {
  return size - size % granule;
}

void Report(const Job& job, const Plan& plan, std::uint64_t bound) {
  const std::string count = FormatCount(plan.count);
  const char* kept = job.keepDepth > 0 ? " with folders kept whole" : "";
  if (static_cast<std::uint64_t>(plan.count) <= bound) {
    std::printf("* Packed into %s units: the fewest possible%s\n", count.c_str(), kept);
  } else {
    std::printf("* Packed into %s units; no plan can use fewer than %s%s\n", count.c_str(),
                FormatCount(static_cast<std::int64_t>(bound)).c_str(), kept);
  }
}

ResultCode Pack(Job* job, MediumModel* model, const ItemSource& source) {
  // Every unit holds its items' data, in whole clusters, and at least what a unit of one empty
  // file takes besides.
  const std::uint64_t granule = Granule(*model);
  const std::uint64_t leastOverhead = std::min(job->unitSize, LeastOverhead(*job));
  const std::uint64_t capacity =
      std::max<std::uint64_t>(RoundDown(job->unitSize - leastOverhead, granule), 1);
  const Large large = LargeItems(source, capacity);
  std::vector<std::uint64_t> ascending(large.sizes.rbegin(), large.sizes.rend());
  std::sort(ascending.begin(), ascending.end());
  const std::uint64_t bound = std::max<std::uint64_t>(
      {1, TotalBound(large.total), MartelloTothBoundOfSorted(ascending, capacity),
       DualFeasibleBoundOfSorted(ascending, capacity, kBoundFunctions)});
  std::vector<std::uint64_t>().swap(ascending);
  const auto done = [&](const Plan& plan) {
    return plan.result == RESULT_NONE && static_cast<std::uint64_t>(plan.count) <= bound;
  };

  Plan best;
  best.result = RESULT_OUT_OF_UNITS;
  bool realized = false;  // the job holds the best plan
  const auto consider = [&](Plan plan) {
    Realize(job, model, source, large, &plan);
    const std::uint64_t overhead = plan.overhead;
    realized = Better(plan, best);
    if (realized) best = std::move(plan);
    return overhead;
  };
  // With a file system, first fit decreasing through the model, as a start and for what the
  // fullest unit takes besides its data.
  const bool fileSystem = model->fileSystem != FileSystem::kNone;
  if (fileSystem) consider(PlanOf(Way::kLargestFirst));
  // The search works on the data alone, with the room the fullest unit's records leave, and
  // again with less where its plan turns out too full by the model.
  std::uint64_t overhead = best.result == RESULT_NONE ? best.overhead : leastOverhead;
  const std::uint32_t target =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(bound, MAX_UNITS));
  const std::uint64_t budget = std::min(kSearchBudget, kStepsPerItem * large.sizes.size());
  for (int attempt = 0; attempt < kSearchTries && !done(best); ++attempt) {
    const std::uint64_t room =
        RoundDown(job->unitSize - std::min(job->unitSize, overhead), granule);
    if (std::any_of(large.sizes.begin(), large.sizes.end(),
                    [&](std::uint64_t size) { return size > room; })) {
      break;
    }
    Plan searched = PlanOf(Way::kSearched);
    searched.searched = PackSizes(large.sizes, room, target, budget);
    const std::uint32_t units = searched.searched.count;
    if (units > MAX_UNITS ||
        (best.result == RESULT_NONE && units >= static_cast<std::uint32_t>(best.count))) {
      break;
    }
    const std::uint64_t seen = consider(std::move(searched));
    if (!fileSystem || done(best)) break;
    overhead = std::max(overhead + granule, seen);
  }
  // First fit in list order, -b's plan, which packing never does worse than.
  if (!done(best)) consider(PlanOf(Way::kListOrder));
  if (best.result != RESULT_NONE) {
    if (bound > MAX_UNITS) {
      std::printf("No plan can use fewer than %s units\n",
                  FormatCount(static_cast<std::int64_t>(bound)).c_str());
    }
    return RESULT_OUT_OF_UNITS;
  }
  if (!realized) Realize(job, model, source, large, &best);
  Report(*job, best, bound);
  return RESULT_NONE;
}

}  // namespace

ResultCode FitPacked(Job* job, MediumModel* model, std::span<const Item> items) {
  return Pack(job, model, ItemSource{job, model, items, false});
}

ResultCode FitPackedFiles(Job* job, MediumModel* model) {
  return Pack(job, model, ItemSource{job, model, {}, true});
}
