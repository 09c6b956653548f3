/*
 * Checks how FitFiles assigns catalogue files to units of a fixed size. Fit builds a Job, adds one
 * file per size and marks as UNIT_IGNORED any file whose cluster-rounded size exceeds the unit. It
 * then runs FitFiles and returns each file's unit in catalogue order, checking the plan's per-unit
 * fill on the way. Fixed cases cover the three fit modes and the unit limit, random rounds hold
 * best fit to ScanEveryUnit and packing between first fit and the Martello-Toth bound, and the
 * last tests cover the lower bounds and RoundToCluster.
 */
#include "planner/fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "job/entries.h"
#include "planner/bounds.h"
#include "planner/placement.h"
#include "recording_reporter.h"

namespace {

constexpr int kSequential = FIT_SEQUENTIAL;
constexpr int kBestFit = FIT_BEST;
constexpr int kPacked = FIT_PACKED;

// What fitting made of a list of sizes.
struct Fitted {
  ResultCode result;
  std::vector<int> units;
  // Zero-based index of the last unit the plan reached, so the unit count is one more.
  int highestUnit;
};

// Fits files of the given sizes, in that order, as the scan would hand them over: a file
// whose clusters outgrow the unit is left out.
Fitted Fit(const std::vector<std::uint64_t>& sizes, int fitMode, std::uint64_t unitSize,
           std::uint64_t clusterSize) {
  Job job;
  job.settings.fitMode = fitMode;
  job.settings.unitSize = unitSize;
  job.settings.clusterSize = clusterSize;
  for (std::uint64_t size : sizes) {
    FileEntry* file = AddFile(&job.catalogue, nullptr, "f", size);
    // An ignored file can't fit even an empty unit; FitFiles must leave this mark in place and not
    // place the file.
    if (RoundToCluster(job.settings, size) > unitSize) file->unit = UNIT_IGNORED;
  }
  const testing_report::RecordingReporter reporter;
  const ResultCode result = FitFiles(job.settings, &job.catalogue, &job.plan);
  Fitted plan{result, {}, job.plan.highestUnit};
  // Fill is recomputed from the final units and compared for every unit slot, so unused units must
  // stay at zero. With clusters of 4096, files of 1 and 4097 bytes in unit 0 give 4096 + 8192 =
  // 12288.
  std::uint64_t fill[MAX_UNITS] = {};
  for (const FileEntry* file = job.catalogue.fileHead; file != nullptr; file = NextFile(file)) {
    plan.units.push_back(file->unit);
    if (file->unit >= 0) fill[file->unit] += RoundToCluster(job.settings, file->size);
  }
  for (std::size_t unit = 0; unit < MAX_UNITS; ++unit) {
    EXPECT_EQ(job.plan.unitFill[unit], fill[unit]);
  }
  FreeJob(&job);
  return plan;
}

TEST(FitFiles, PlacesFilesByModeAndCluster) {
  const struct {
    const char* name;
    std::vector<std::uint64_t> sizes;
    int fitMode;
    std::uint64_t unitSize;
    std::uint64_t clusterSize;
    std::vector<int> units;
    int highestUnit;
  } cases[] = {
      {"empty list", {}, kSequential, 10000, 0, {}, 0},
      {"sequential never goes back", {6000, 6000, 3000}, kSequential, 10000, 0, {0, 1, 1}, 1},
      {"best fit takes the lowest unit with room",
       {6000, 6000, 3000},
       kBestFit,
       10000,
       0,
       {0, 1, 0},
       1},
      {"lowest unit wins, not the fullest", {6000, 8000, 1000}, kBestFit, 10000, 0, {0, 1, 0}, 1},
      {"exactly a unit each", {10000, 10000, 10000}, kSequential, 10000, 0, {0, 1, 2}, 2},
      {"an exact fill still fits", {4000, 6000, 1}, kSequential, 10000, 0, {0, 0, 1}, 1},
      {"rounded up to clusters", {1, 4097, 4096, 1}, kSequential, 12288, 4096, {0, 0, 1, 1}, 1},
      {"oversize after rounding is left out",
       {9000, 0, 1},
       kSequential,
       10000,
       4096,
       {UNIT_IGNORED, 0, 0},
       0},
      {"a unit filled to its last cluster", {4096, 1, 4096}, kBestFit, 12288, 4096, {0, 0, 0}, 0},
      {"cluster larger than the unit: only empty files fit",
       {1, 0, 5, 0},
       kSequential,
       734003200,
       1073741824,
       {UNIT_IGNORED, 0, UNIT_IGNORED, 0},
       0},
      {"huge cluster saturates instead of wrapping",
       {1, 0, 5, 0},
       kBestFit,
       734003200,
       UINT64_MAX,
       {UNIT_IGNORED, 0, UNIT_IGNORED, 0},
       0},
      {"ignored files keep their mark",
       {5000, 20000, 5000},
       kSequential,
       10000,
       0,
       {0, UNIT_IGNORED, 0},
       0},
  };
  // In the cluster case, 1 and 4097 round to 4096 and 8192 and fill unit 0 to exactly 12288; 4096
  // then opens unit 1, and the last 1, rounded to 4096, joins it. In best fit, 1000 joins unit 0
  // at 6000, not the fuller unit 1 at 8000.
  for (const auto& c : cases) {
    const Fitted plan = Fit(c.sizes, c.fitMode, c.unitSize, c.clusterSize);
    EXPECT_EQ(plan.result, RESULT_NONE) << c.name;
    EXPECT_EQ(plan.units, c.units) << c.name;
    EXPECT_EQ(plan.highestUnit, c.highestUnit) << c.name;
  }
}

TEST(FitFiles, StopsAtTheUnitLimit) {
  const struct {
    const char* name;
    int count;
    std::uint64_t size;
    std::uint64_t clusterSize;
    ResultCode result;
    int lastPlaced;  // index of the last file that got a unit
  } cases[] = {
      {"500 full units fit", 500, 10000, 0, RESULT_NONE, 499},
      {"the 501st unit fails", 501, 10000, 0, RESULT_OUT_OF_UNITS, 499},
      {"rounded up to a whole unit each", 501, 9000, 5000, RESULT_OUT_OF_UNITS, 499},
  };
  // Both modes must stop at the same place: files 0 to 499 get units, and file 500 stays
  // UNIT_UNASSIGNED with RESULT_OUT_OF_UNITS. In the third case, clusters of 5000 round 9000 up to
  // 10000, a whole unit each.
  for (int fitMode : {kSequential, kBestFit}) {
    for (const auto& c : cases) {
      const Fitted plan = Fit(std::vector<std::uint64_t>(static_cast<std::size_t>(c.count), c.size),
                              fitMode, 10000, c.clusterSize);
      EXPECT_EQ(plan.result, c.result) << c.name;
      for (int i = 0; i < c.count; ++i) {
        if (i <= c.lastPlaced) {
          EXPECT_NE(plan.units[static_cast<std::size_t>(i)], UNIT_UNASSIGNED) << c.name;
        } else {
          EXPECT_EQ(plan.units[static_cast<std::size_t>(i)], UNIT_UNASSIGNED) << c.name;
        }
      }
    }
  }
}

// Best fit as the plain scan from unit 0 does it, to hold the tree search to.
Fitted ScanEveryUnit(const std::vector<std::uint64_t>& sizes, std::uint64_t unitSize,
                     std::uint64_t clusterSize) {
  Settings settings;
  settings.clusterSize = clusterSize;
  // One slot beyond MAX_UNITS, because current can reach MAX_UNITS before the limit check and fits
  // then reads fill[current].
  std::vector<std::uint64_t> fill(MAX_UNITS + 1, 0);
  const auto fits = [&](int unit, std::uint64_t size) {
    const std::uint64_t f = fill[static_cast<std::size_t>(unit)];
    // The wraparound check comes first, so a nearly full fill plus a large size can't wrap to a
    // small number and pass.
    return f <= UINT64_MAX - size && f + size <= unitSize;
  };
  Fitted plan{RESULT_NONE, std::vector<int>(sizes.size(), UNIT_UNASSIGNED), 0};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (RoundToCluster(settings, sizes[i]) > unitSize) plan.units[i] = UNIT_IGNORED;
  }
  int current = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (plan.units[i] == UNIT_IGNORED) continue;
    const std::uint64_t size = RoundToCluster(settings, sizes[i]);
    // Takes the lowest unit up to current that has room, and opens the next unit if none has. With
    // fills 6000 and 6000 and current 1, a 3000 file goes to unit 0.
    int unit = 0;
    while (unit < current && !fits(unit, size)) ++unit;
    if (unit == current && !fits(current, size)) unit = ++current;
    // highestUnit is raised before the limit check, so on RESULT_OUT_OF_UNITS the reference
    // reports MAX_UNITS and FitFiles must report the same.
    plan.highestUnit = std::max(plan.highestUnit, current);
    if (unit >= MAX_UNITS) {
      plan.result = RESULT_OUT_OF_UNITS;
      break;
    }
    plan.units[i] = unit;
    std::uint64_t& f = fill[static_cast<std::size_t>(unit)];
    f = f > UINT64_MAX - size ? UINT64_MAX : f + size;
  }
  return plan;
}

TEST(FitFiles, BestFitSearchMatchesAPlainScan) {
  std::mt19937_64 random(20261211);
  // Cluster 0 leaves sizes as they are, and 3000 isn't a power of two. The two largest clusters
  // round every nonempty file past the unit, so only empty files get placed.
  const std::uint64_t clusters[] = {0, 4096, 3000, 1ull << 40, UINT64_MAX};
  for (int round = 0; round < 200; ++round) {
    const std::uint64_t unitSize = 4096 + random() % 200000;
    const std::uint64_t clusterSize = clusters[random() % std::size(clusters)];
    std::vector<std::uint64_t> sizes(static_cast<std::size_t>(random() % 3000));
    for (std::uint64_t& size : sizes) {
      // Mostly small files, some near the unit size, a few empty or too large.
      const std::uint64_t kind = random() % 10;
      // A tenth of the files are empty, a tenth run from the unit size to nine bytes above it, and
      // the rest fall below the unit shifted right by 0 to 7 bits. unitSize is at least 4096, so
      // the divisor is at least 32.
      size = kind == 0   ? 0
             : kind == 1 ? unitSize + random() % 10
                         : random() % (unitSize >> (random() % 8));
    }
    const Fitted expected = ScanEveryUnit(sizes, unitSize, clusterSize);
    const Fitted actual = Fit(sizes, kBestFit, unitSize, clusterSize);
    ASSERT_EQ(actual.result, expected.result) << "round " << round;
    ASSERT_EQ(actual.units, expected.units) << "round " << round;
    ASSERT_EQ(actual.highestUnit, expected.highestUnit) << "round " << round;
  }
}

TEST(LowerBounds, CountTheUnitsNoPlanCanDoWithout) {
  const struct {
    std::vector<std::uint64_t> sizes;
    std::uint64_t capacity;
    std::uint64_t total;
    std::uint64_t l2;
  } cases[] = {
      {{}, 10, 0, 0},
      {{5, 5, 5, 5}, 10, 2, 2},
      // Three items above half a unit need three units, although they add up to less than two.
      {{6, 6, 6}, 10, 2, 3},
      // 60 takes a unit alone; 50, 50, 40 and 30 don't fit the two others' room with it.
      {{60, 50, 50, 40, 30}, 100, 3, 3},
      {{11, 11, 8, 6, 6, 5, 5, 4, 4}, 20, 3, 3},
      // Near the largest sizes a sum overflows 64 bits; the bound must not.
      {{UINT64_MAX / 2 + 1, UINT64_MAX / 2 + 1, UINT64_MAX / 2 + 1}, UINT64_MAX, 2, 3},
  };
  for (const auto& c : cases) {
    // TotalBound rounds the sum of sizes up to whole units: 18 over 10 gives 2 for {6, 6, 6}, and
    // three times 2^63 over UINT64_MAX gives 2.
    EXPECT_EQ(TotalBound(c.sizes, c.capacity), c.total);
    EXPECT_EQ(MartelloTothBound(c.sizes, c.capacity), c.l2);
    // DualFeasibleBoundOfSorted is given the sizes in ascending order, and here it is only held to
    // not exceed the other two bounds.
    std::vector<std::uint64_t> sorted = c.sizes;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_LE(DualFeasibleBoundOfSorted(sorted, c.capacity, 12), std::max(c.l2, c.total));
  }
  // Seven sizes above a third of the unit go at most two to a unit: four units, where their
  // total and L2 prove three.
  const std::vector<std::uint64_t> thirds = {35, 40, 43, 43, 43, 46, 50};
  EXPECT_EQ(MartelloTothBound(thirds, 100), 3u);
  EXPECT_EQ(DualFeasibleBoundOfSorted(thirds, 100, 12), 4u);
  EXPECT_EQ(DualFeasibleBoundOfSorted(thirds, 100, 1), 0u);
}

TEST(FitFiles, PacksLargestFirstAndSearchesWhereThatIsNotEnough) {
  const struct {
    const char* name;
    std::vector<std::uint64_t> sizes;
    std::uint64_t unitSize;
    std::vector<int> units;
  } cases[] = {
      // First fit in list order needs four units; largest first, three: 8+2, 7+3, 5+4+1.
      {"first-fit decreasing", {2, 5, 4, 7, 1, 3, 8}, 10, {0, 2, 2, 1, 2, 1, 0}},
      // Largest first needs four (11+8, 11+6, 6+5+5+4, 4); three are enough: 11+5+4 twice
      // and 8+6+6, which the search finds.
      {"the search does better", {11, 11, 8, 6, 6, 5, 5, 4, 4}, 20, {0, 1, 2, 2, 2, 0, 1, 0, 1}},
      {"an empty list", {}, 10, {}},
  };
  // Units are reported in list order, though packing places the largest first: 8 to unit 0, 7 to
  // 1, 5 to 2, 4 to 2, 3 to 1, 2 to 0, 1 to 2.
  for (const auto& c : cases) {
    const Fitted plan = Fit(c.sizes, kPacked, c.unitSize, 0);
    EXPECT_EQ(plan.result, RESULT_NONE) << c.name;
    EXPECT_EQ(plan.units, c.units) << c.name;
  }
}

TEST(FitFiles, PacksIntoNoMoreUnitsThanFirstFitAndNoFewerThanTheBound) {
  std::mt19937_64 random(20261213);
  for (int round = 0; round < 1000; ++round) {
    const std::uint64_t unitSize = 1000 + random() % 100000;
    std::vector<std::uint64_t> sizes(1 + random() % 60);
    // Large items, which first fit packs worst: between a tenth and the whole unit.
    for (std::uint64_t& size : sizes) size = unitSize / 10 + random() % (unitSize - unitSize / 10);
    const Fitted packed = Fit(sizes, kPacked, unitSize, 0);
    const Fitted firstFit = Fit(sizes, kBestFit, unitSize, 0);
    ASSERT_EQ(packed.result, RESULT_NONE) << "round " << round;
    EXPECT_LE(packed.highestUnit, firstFit.highestUnit) << "round " << round;
    // highestUnit is zero-based, so one is added before comparing it with the bound, which counts
    // units.
    EXPECT_GE(static_cast<std::uint64_t>(packed.highestUnit) + 1,
              MartelloTothBound(sizes, unitSize))
        << "round " << round;
  }
}

TEST(RoundToCluster, RoundsUpAndSaturates) {
  Settings settings;
  const struct {
    std::uint64_t cluster;
    std::uint64_t size;
    std::uint64_t expected;
  } cases[] = {
      {0, 12345, 12345},
      {4096, 0, 0},
      {4096, 1, 4096},
      {4096, 4096, 4096},
      {4096, 4097, 8192},
      {UINT64_MAX, 1, UINT64_MAX},
      {UINT64_MAX, UINT64_MAX, UINT64_MAX},
      {3, UINT64_MAX - 1, UINT64_MAX},
      {1ull << 62, (1ull << 63) + 1, UINT64_MAX - (1ull << 62) + 1},
  };
  // Cluster 0 leaves sizes unrounded. UINT64_MAX is divisible by 3, so UINT64_MAX - 1 rounds
  // exactly to it. 2^63 + 1 rounds up to 3 * 2^62, which is UINT64_MAX - 2^62 + 1.
  for (const auto& c : cases) {
    settings.clusterSize = c.cluster;
    EXPECT_EQ(RoundToCluster(settings, c.size), c.expected) << c.cluster << " " << c.size;
  }
}

}  // namespace
