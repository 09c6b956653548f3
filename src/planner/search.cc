#include "planner/search.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace {

constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
// The units each trade looks at, where there are more.
constexpr std::size_t kSampledUnits = 24;

// Takes one step from the budget; false when there was none left.
bool Spend(std::uint64_t* budget, std::uint64_t steps = 1) {
  if (*budget < steps) {
    *budget = 0;
    return false;
  }
  *budget -= steps;
  return true;
}

// The room left in each unit, in a tree over the units: node i holds the largest room (free
// bytes + 1) below it, so that the lowest unit with room for an item is found in O(log units).
// Units not opened yet have all their room; the tree doubles when they run out.
struct RoomTree {
  std::vector<std::uint64_t> nodes;
  std::size_t leaves = 0;
  std::uint64_t empty = 0;  // the room of an empty unit
};

std::uint64_t RoomFor(std::uint64_t capacity, std::uint64_t load) {
  if (load > capacity) return 0;
  const std::uint64_t free = capacity - load;
  return free == kNone ? kNone : free + 1;
}

void SetRoom(RoomTree* tree, std::size_t unit, std::uint64_t room) {
  std::size_t node = tree->leaves + unit;
  tree->nodes[node] = room;
  for (node /= 2; node >= 1; node /= 2) {
    tree->nodes[node] = std::max(tree->nodes[2 * node], tree->nodes[2 * node + 1]);
  }
}

void Grow(RoomTree* tree, std::size_t units) {
  std::size_t leaves = std::max<std::size_t>(tree->leaves, 64);
  while (leaves < units) leaves *= 2;
  if (leaves == tree->leaves) return;
  std::vector<std::uint64_t> nodes(2 * leaves, tree->empty);
  std::copy(tree->nodes.begin() + static_cast<std::ptrdiff_t>(tree->leaves), tree->nodes.end(),
            nodes.begin() + static_cast<std::ptrdiff_t>(leaves));
  for (std::size_t node = leaves - 1; node >= 1; --node) {
    nodes[node] = std::max(nodes[2 * node], nodes[2 * node + 1]);
  }
  tree->nodes = std::move(nodes);
  tree->leaves = leaves;
}

RoomTree EmptyTree(std::uint64_t capacity, std::size_t units) {
  RoomTree tree;
  tree.empty = RoomFor(capacity, 0);
  Grow(&tree, units);
  return tree;
}

// The lowest unit with room for `size`: always one, since units not opened yet are empty.
std::size_t LowestWithRoom(RoomTree* tree, std::uint64_t size) {
  if (tree->nodes[1] <= size) Grow(tree, 2 * tree->leaves);
  std::size_t node = 1;
  while (node < tree->leaves) node = tree->nodes[2 * node] > size ? 2 * node : 2 * node + 1;
  return node - tree->leaves;
}

// Places the items of `order` by first fit into the units of `plan`, whose loads are `loads`.
void FirstFitInto(std::span<const std::uint64_t> sizes, std::span<const std::uint32_t> order,
                  std::uint64_t capacity, std::vector<std::uint64_t> loads, Packing* plan) {
  RoomTree tree = EmptyTree(capacity, loads.size());
  for (std::size_t unit = 0; unit < loads.size(); ++unit) {
    SetRoom(&tree, unit, RoomFor(capacity, loads[unit]));
  }
  for (const std::uint32_t item : order) {
    const std::size_t unit = LowestWithRoom(&tree, sizes[item]);
    if (unit >= loads.size()) loads.resize(unit + 1, 0);
    loads[unit] += sizes[item];
    SetRoom(&tree, unit, RoomFor(capacity, loads[unit]));
    plan->units[item] = static_cast<std::uint32_t>(unit);
  }
  plan->count = static_cast<std::uint32_t>(loads.size());
}

// A tiny deterministic generator, for the ties and the tabu tenures.
struct Random {
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  std::uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

// --- Minimum bin slack -----------------------------------------------------------------------

struct SlackSearch {
  std::span<const std::uint64_t> sizes;
  std::vector<std::uint32_t> left;  // items not yet in a unit, largest first
  std::uint64_t* budget = nullptr;
  std::uint64_t unitSteps = 0;      // what this unit's search may still spend
  std::vector<std::size_t> chosen;  // positions in `left`
  std::vector<std::size_t> best;
  std::uint64_t bestSlack = 0;
  std::uint64_t turn = 0;  // where the first item after the largest is taken from, turned round
};

bool SpendOnUnit(SlackSearch* search) {
  if (search->unitSteps == 0 || !Spend(search->budget)) return false;
  --search->unitSteps;
  return true;
}

// The first position from `from` on whose item is no larger than `slack`.
std::size_t FirstFitting(const SlackSearch& search, std::size_t from, std::uint64_t slack) {
  const auto begin = search.left.begin() + static_cast<std::ptrdiff_t>(from);
  return static_cast<std::size_t>(
      std::partition_point(begin, search.left.end(),
                           [&](std::uint32_t item) { return search.sizes[item] > slack; }) -
      search.left.begin());
}

void Explore(SlackSearch* search, std::size_t from, std::uint64_t slack) {
  if (slack < search->bestSlack) {
    search->bestSlack = slack;
    search->best = search->chosen;
  }
  if (slack == 0 || search->left.empty()) return;
  std::size_t i = FirstFitting(*search, from, slack);
  if (i >= search->left.size()) return;
  if (!SpendOnUnit(search)) return;
  // An item after which nothing else fits ends its subset: of those, only the largest is worth
  // taking, and the others are skipped.
  const std::uint64_t smallest = search->sizes[search->left.back()];
  if (slack - search->sizes[search->left[i]] < smallest) {
    const std::uint64_t rest = slack - search->sizes[search->left[i]];
    if (rest < search->bestSlack) {
      search->bestSlack = rest;
      search->best = search->chosen;
      search->best.push_back(i);
    }
    if (rest == 0 || slack < 2 * smallest) return;
    i = FirstFitting(*search, i, slack - smallest);
  }
  std::uint64_t tried = kNone;  // an item the size of one just tried leads nowhere new
  const std::size_t first = i;
  const std::size_t count = search->left.size() - first;
  if (count == 0) return;
  const std::size_t turn = search->chosen.empty() ? search->turn % count : 0;
  for (std::size_t k = 0; k < count; ++k) {
    i = first + (turn + k) % count;
    if (!SpendOnUnit(search)) return;
    const std::uint64_t size = search->sizes[search->left[i]];
    if (size == tried) continue;
    tried = size;
    search->chosen.push_back(i);
    Explore(search, i + 1, slack - size);
    search->chosen.pop_back();
    if (search->bestSlack == 0 || search->unitSteps == 0) return;
  }
}

// --- One unit fewer: trading items between the units and a pool ------------------------------

// Up to two items of the pool, and their total.
struct PoolChoice {
  std::uint64_t size = 0;
  std::uint32_t first = 0;  // positions in the pool; count says how many are used
  std::uint32_t second = 0;
  std::uint32_t count = 0;
};

struct Trade {
  std::size_t bin = 0;
  std::uint32_t out[2] = {};  // positions in the bin
  std::uint32_t outCount = 0;
  PoolChoice in;
  std::uint64_t gain = 0;  // by how much the pool shrinks, as a signed difference
  bool found = false;
  bool worse = true;  // the pool grows
};

struct Trading {
  std::span<const std::uint64_t> sizes;
  std::uint64_t capacity = 0;
  std::vector<std::vector<std::uint32_t>> bins;
  std::vector<std::uint64_t> loads;
  std::vector<std::uint32_t> pool;
  std::uint64_t poolLoad = 0;
  std::vector<std::uint64_t> tabuUntil;  // by item: the iteration it may move again
  std::uint64_t iteration = 0;
  bool ignoreTabu = false;  // where every trade is tabu, the best of them all
  Random random;
  std::vector<PoolChoice> choices;
};

bool Free(const Trading& t, std::uint32_t item) {
  return t.ignoreTabu || t.tabuUntil[item] <= t.iteration;
}

void ListChoices(Trading* t) {
  t->choices.clear();
  t->choices.push_back(PoolChoice{});
  for (std::uint32_t i = 0; i < t->pool.size(); ++i) {
    if (!Free(*t, t->pool[i])) continue;
    const std::uint64_t a = t->sizes[t->pool[i]];
    t->choices.push_back(PoolChoice{a, i, 0, 1});
    for (std::uint32_t j = i + 1; j < t->pool.size(); ++j) {
      if (!Free(*t, t->pool[j])) continue;
      t->choices.push_back(PoolChoice{a + t->sizes[t->pool[j]], i, j, 2});
    }
  }
  std::sort(t->choices.begin(), t->choices.end(),
            [](const PoolChoice& x, const PoolChoice& y) { return x.size < y.size; });
}

// Compares gains as signed numbers: out is what leaves the bin, in what enters it.
bool Better(std::uint64_t in, std::uint64_t out, const Trade& than) {
  if (!than.found) return true;
  const bool worse = in < out;
  if (worse != than.worse) return !worse;
  const std::uint64_t gain = worse ? out - in : in - out;
  return worse ? gain < than.gain : gain > than.gain;
}

// The best pool choice to trade for `outSize` leaving bin `bin`.
void TryTrade(Trading* t, std::size_t bin, const std::uint32_t* out, std::uint32_t outCount,
              std::uint64_t outSize, Trade* best) {
  const std::uint64_t room = t->capacity - t->loads[bin] + outSize;
  auto it = std::partition_point(t->choices.begin(), t->choices.end(),
                                 [&](const PoolChoice& c) { return c.size <= room; });
  while (it != t->choices.begin()) {
    --it;
    // Nothing for nothing, or an item for one of the same size: no move.
    if (it->count == 0 && outCount == 0) return;
    if (it->count == outCount && it->size == outSize) continue;
    if (Better(it->size, outSize, *best)) {
      best->found = true;
      best->bin = bin;
      best->out[0] = outCount > 0 ? out[0] : 0;
      best->out[1] = outCount > 1 ? out[1] : 0;
      best->outCount = outCount;
      best->in = *it;
      best->worse = it->size < outSize;
      best->gain = best->worse ? outSize - it->size : it->size - outSize;
    }
    return;
  }
}

Trade BestTrade(Trading* t, std::uint64_t* budget) {
  Trade best;
  ListChoices(t);
  const std::size_t bins = t->bins.size();
  const std::size_t start = bins == 0 ? 0 : t->random.Next() % bins;
  std::uint64_t log = 1;
  while ((std::size_t{1} << log) < t->choices.size()) ++log;
  // A sample of the units, spread from a random one on, each trade: many cheap trades find more
  // than a few that looked at every unit.
  const std::size_t sample = std::min<std::size_t>(bins, kSampledUnits);
  const std::size_t stride = std::max<std::size_t>(1, bins / sample);
  for (std::size_t k = 0; k < sample; ++k) {
    const std::size_t bin =
        (start + k * stride + (stride > 1 ? t->random.Next() % stride : 0)) % bins;
    const std::vector<std::uint32_t>& items = t->bins[bin];
    const std::uint32_t n = static_cast<std::uint32_t>(items.size());
    if (!Spend(budget, log * (1 + n + n * (n - 1) / 2))) return best;
    std::uint32_t out[2] = {};
    TryTrade(t, bin, out, 0, 0, &best);
    for (std::uint32_t i = 0; i < n; ++i) {
      if (!Free(*t, items[i])) continue;
      out[0] = i;
      TryTrade(t, bin, out, 1, t->sizes[items[i]], &best);
      for (std::uint32_t j = i + 1; j < n; ++j) {
        if (!Free(*t, items[j])) continue;
        out[1] = j;
        TryTrade(t, bin, out, 2, t->sizes[items[i]] + t->sizes[items[j]], &best);
      }
    }
  }
  return best;
}

void Apply(Trading* t, const Trade& trade) {
  std::vector<std::uint32_t>& items = t->bins[trade.bin];
  const std::uint64_t tenure = 5 + t->random.Next() % 10;
  std::uint32_t leaving[2] = {};
  for (std::uint32_t k = 0; k < trade.outCount; ++k) leaving[k] = items[trade.out[k]];
  std::uint32_t entering[2] = {t->pool[trade.in.first], t->pool[trade.in.second]};
  // Remove from the higher position first so that the lower one stays valid.
  const auto removeAt = [](std::vector<std::uint32_t>* list, std::uint32_t a, std::uint32_t b,
                           std::uint32_t count) {
    if (count == 2 && a < b) std::swap(a, b);
    (*list)[a] = list->back();
    list->pop_back();
    if (count == 2) {
      (*list)[b] = list->back();
      list->pop_back();
    }
  };
  if (trade.outCount > 0) removeAt(&items, trade.out[0], trade.out[1], trade.outCount);
  if (trade.in.count > 0) removeAt(&t->pool, trade.in.first, trade.in.second, trade.in.count);
  for (std::uint32_t k = 0; k < trade.in.count; ++k) {
    items.push_back(entering[k]);
    t->loads[trade.bin] += t->sizes[entering[k]];
    t->poolLoad -= t->sizes[entering[k]];
    t->tabuUntil[entering[k]] = t->iteration + tenure;
  }
  for (std::uint32_t k = 0; k < trade.outCount; ++k) {
    t->pool.push_back(leaving[k]);
    t->loads[trade.bin] -= t->sizes[leaving[k]];
    t->poolLoad += t->sizes[leaving[k]];
    t->tabuUntil[leaving[k]] = t->iteration + tenure;
  }
}

std::vector<std::uint64_t> LoadsOf(std::span<const std::uint64_t> sizes, const Packing& plan) {
  std::vector<std::uint64_t> loads(plan.count, 0);
  for (std::size_t item = 0; item < sizes.size(); ++item) loads[plan.units[item]] += sizes[item];
  return loads;
}

bool Fewer(const Packing& a, const Packing& b) {
  return a.count < b.count;
}

}  // namespace

std::vector<std::uint32_t> LargestFirst(std::span<const std::uint64_t> sizes) {
  std::vector<std::uint32_t> passes[2] = {std::vector<std::uint32_t>(sizes.size()),
                                          std::vector<std::uint32_t>(sizes.size())};
  std::iota(passes[0].begin(), passes[0].end(), 0u);
  std::uint64_t largest = 0;
  for (const std::uint64_t size : sizes) largest = std::max(largest, size);
  std::vector<std::uint32_t> counts(1 << 16);
  int current = 0;
  // A stable radix sort on 16 bits at a time, the digits counted from the top down.
  for (int shift = 0; shift < 64 && (largest >> shift) != 0; shift += 16) {
    std::fill(counts.begin(), counts.end(), 0u);
    const auto digit = [&](std::uint32_t index) {
      return 0xFFFF - ((sizes[index] >> shift) & 0xFFFF);
    };
    const std::vector<std::uint32_t>& from = passes[current];
    std::vector<std::uint32_t>& to = passes[1 - current];
    for (const std::uint32_t index : from) ++counts[digit(index)];
    std::uint32_t at = 0;
    for (std::uint32_t& count : counts) {
      const std::uint32_t here = count;
      count = at;
      at += here;
    }
    for (const std::uint32_t index : from) to[counts[digit(index)]++] = index;
    current = 1 - current;
  }
  return std::move(passes[current]);
}

Packing FirstFit(std::span<const std::uint64_t> sizes, std::span<const std::uint32_t> order,
                 std::uint64_t capacity) {
  Packing plan{std::vector<std::uint32_t>(sizes.size(), 0), 0};
  FirstFitInto(sizes, order, capacity, {}, &plan);
  return plan;
}

Packing MinimumBinSlack(std::span<const std::uint64_t> sizes, std::span<const std::uint32_t> order,
                        std::uint64_t capacity, std::uint64_t* budget, std::uint64_t seed) {
  Packing plan{std::vector<std::uint32_t>(sizes.size(), 0), 0};
  SlackSearch search;
  Random random;
  random.state ^= seed;
  search.sizes = sizes;
  search.left.assign(order.begin(), order.end());
  search.budget = budget;
  std::vector<std::uint64_t> loads;
  // Each unit may spend its share of what is left, so that no unit takes it all.
  while (!search.left.empty() && *budget > 0) {
    const std::uint32_t first = search.left.front();
    search.unitSteps = std::max<std::uint64_t>(64, *budget / 64);
    search.chosen.clear();
    search.best.clear();
    search.turn = seed == 0 ? 0 : random.Next();
    search.bestSlack = capacity - sizes[first] + 1;
    Explore(&search, 1, capacity - sizes[first]);
    if (search.bestSlack > capacity - sizes[first]) search.bestSlack = capacity - sizes[first];
    search.best.insert(search.best.begin(), 0);
    for (const std::size_t at : search.best) {
      plan.units[search.left[at]] = static_cast<std::uint32_t>(loads.size());
    }
    loads.push_back(capacity - search.bestSlack);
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
    Spend(budget, kept);
  }
  plan.count = static_cast<std::uint32_t>(loads.size());
  if (!search.left.empty()) FirstFitInto(sizes, search.left, capacity, std::move(loads), &plan);
  return plan;
}

Packing OneUnitFewer(std::span<const std::uint64_t> sizes, std::uint64_t capacity,
                     const Packing& plan, std::uint64_t* budget) {
  if (plan.count < 2) return plan;
  Trading t;
  t.sizes = sizes;
  t.capacity = capacity;
  const std::vector<std::uint64_t> loads = LoadsOf(sizes, plan);
  // The two least-filled units are emptied into the pool; the others keep their numbers, closed
  // up.
  std::vector<std::uint32_t> byLoad(plan.count);
  std::iota(byLoad.begin(), byLoad.end(), 0u);
  std::stable_sort(byLoad.begin(), byLoad.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return loads[a] < loads[b]; });
  constexpr std::uint32_t kPool = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> binOf(plan.count, kPool);
  std::uint32_t bins = 0;
  for (std::uint32_t unit = 0; unit < plan.count; ++unit) {
    if (unit != byLoad[0] && unit != byLoad[1]) binOf[unit] = bins++;
  }
  t.bins.resize(bins);
  t.loads.assign(bins, 0);
  for (std::uint32_t item = 0; item < sizes.size(); ++item) {
    const std::uint32_t bin = binOf[plan.units[item]];
    if (bin == kPool) {
      t.pool.push_back(item);
      t.poolLoad += sizes[item];
    } else {
      t.bins[bin].push_back(item);
      t.loads[bin] += sizes[item];
    }
  }
  Spend(budget, sizes.size());
  t.tabuUntil.assign(sizes.size(), 0);
  while (t.poolLoad > capacity) {
    ++t.iteration;
    Trade trade = BestTrade(&t, budget);
    if (!trade.found && *budget > 0) {
      t.ignoreTabu = true;
      trade = BestTrade(&t, budget);
      t.ignoreTabu = false;
    }
    if (*budget == 0 || !trade.found) return plan;
    Apply(&t, trade);
  }
  Packing fewer{std::vector<std::uint32_t>(sizes.size(), bins), bins + 1};
  for (std::uint32_t bin = 0; bin < bins; ++bin) {
    for (const std::uint32_t item : t.bins[bin]) fewer.units[item] = bin;
  }
  return fewer;
}

Packing PackSizes(std::span<const std::uint64_t> sizes, std::uint64_t capacity,
                  std::uint32_t target, std::uint64_t budget) {
  const std::vector<std::uint32_t> order = LargestFirst(sizes);
  Packing best = FirstFit(sizes, order, capacity);
  if (best.count <= target) return best;
  std::vector<std::uint32_t> listOrder(sizes.size());
  std::iota(listOrder.begin(), listOrder.end(), 0u);
  Packing inOrder = FirstFit(sizes, listOrder, capacity);
  if (Fewer(inOrder, best)) best = std::move(inOrder);
  Spend(&budget, 2 * sizes.size());
  if (best.count <= target) return best;
  // Minimum bin slack, again and again with another start for each unit's subset while it has
  // half the budget and does better than the plans before.
  std::uint64_t slackBudget = budget / 2;
  budget -= slackBudget;
  for (std::uint64_t seed = 0; slackBudget > 0 && best.count > target; ++seed) {
    Packing slack = MinimumBinSlack(sizes, order, capacity, &slackBudget, seed);
    if (Fewer(slack, best)) best = std::move(slack);
  }
  budget += slackBudget;
  while (best.count > target && budget > 0) {
    Packing fewer = OneUnitFewer(sizes, capacity, best, &budget);
    if (!Fewer(fewer, best)) break;
    best = std::move(fewer);
  }
  return best;
}
