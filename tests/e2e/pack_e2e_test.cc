// Packing into the fewest units (-p) and folders kept together (-k), as the user sees them.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "fixtures.h"

namespace e2e {
namespace {

// Albums of 15,000, 12,000 and 18,000 bytes, a loose file, and a folder of 27,000 bytes that
// no unit of 20,000 holds.
class AlbumTest : public RunTest {
 protected:
  void SetUp() override {
    for (const char* name : {"x", "y", "z"}) WriteFile(Src(std::string("a1/") + name), 5000);
    for (const char* name : {"x", "y"}) WriteFile(Src(std::string("a2/") + name), 6000);
    for (const char* name : {"x", "y"}) WriteFile(Src(std::string("a3/sub/") + name), 9000);
    WriteFile(Src("loose"), 3000);
    for (const char* name : {"h1", "h2", "h3"}) WriteFile(Src(std::string("huge/") + name), 9000);
  }
  // Each planned file's unit, by its path below the source.
  std::map<std::string, std::string> UnitsOf(const std::string& plan) const {
    std::map<std::string, std::string> units;
    std::istringstream records(plan);
    for (std::string unit, size, path; std::getline(records, unit, '\t') &&
                                       std::getline(records, size, '\t') &&
                                       std::getline(records, path);) {
      units[path.substr(src().size() + 1)] = unit;
    }
    return units;
  }
};

TEST_F(AlbumTest, KeepsEachFolderInOneUnitUnlessItIsTooLarge) {
  for (const char* mode : {"-s", "-b", "-p"}) {
    SCOPED_TRACE(mode);
    const std::string plan = temp_.str() + "/plan" + mode;
    const ToolRun run = RunQuorvel({mode, "-k=1", "-u=20000", "-l=" + plan, src()});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Splitting \"" + src() + "/huge\" (larger than a unit)\n"),
              std::string::npos)
        << run.output;
    const auto units = UnitsOf(ReadFile(plan));
    ASSERT_EQ(units.size(), 11u);
    for (const std::string album : {"a1/", "a2/", "a3/"}) {
      std::set<std::string> holding;
      for (const auto& [path, unit] : units) {
        if (path.rfind(album, 0) == 0) holding.insert(unit);
      }
      EXPECT_EQ(holding.size(), 1u) << album;
    }
    // The folder too large for a unit is split into its files, which go where they fit.
    std::set<std::string> huge;
    for (const char* name : {"huge/h1", "huge/h2", "huge/h3"}) huge.insert(units.at(name));
    EXPECT_GT(huge.size(), 1u);
  }
}

TEST_F(AlbumTest, KeepsFoldersDeeperDown) {
  // At depth 2 only a3/sub is a folder to keep; a1 and a2 are one level up, so their files
  // are placed one by one.
  const std::string plan = temp_.str() + "/plan";
  const ToolRun run = RunQuorvel({"-b", "-k=2", "-u=20000", "-l=" + plan, src()});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("Splitting"), std::string::npos);
  const auto units = UnitsOf(ReadFile(plan));
  EXPECT_EQ(units.at("a3/sub/x"), units.at("a3/sub/y"));
}

TEST_F(RunTest, SaysWhetherThePlanIsTheFewestPossible) {
  // In list order, files of 2, 5, 4, 7, 1, 3 and 8 thousand bytes take four units of 10,000 by
  // first fit; largest first, three, which is all the 30,000 bytes need.
  const std::uint64_t thousands[] = {2, 5, 4, 7, 1, 3, 8};
  for (std::size_t i = 0; i < 7; ++i) {
    WriteFile(Src("first/f" + std::to_string(i + 1)), thousands[i] * 1000);
  }
  ToolRun run = RunQuorvel({"-b", "-u=10000", Src("first").string()});
  EXPECT_NE(run.output.find("redistributed to 4 units"), std::string::npos) << run.output;
  run = RunQuorvel({"-p", "-u=10000", Src("first").string()});
  EXPECT_NE(run.output.find("* Packing into units of 10,000 bytes\n"
                            "* Packed into 3 units: the fewest possible\n"),
            std::string::npos)
      << run.output;
  // Files of 7, 5, 4, 2 and 2 thousand bytes add up to two units of 10,000 but fill neither
  // exactly: three units, where the bounds can only prove two.
  const std::uint64_t second[] = {7, 5, 4, 2, 2};
  for (int i = 0; i < 5; ++i) WriteFile(Src("second/f" + std::to_string(i)), second[i] * 1000);
  run = RunQuorvel({"-p", "-u=10000", Src("second").string()});
  EXPECT_NE(run.output.find("* Packed into 3 units; no plan can use fewer than 2\n"),
            std::string::npos)
      << run.output;
}

// A file of `size` bytes that takes no room on the disk: packing reads sizes alone.
void SparseFile(const fs::path& path, std::uint64_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).close();
  fs::resize_file(path, size);
}

// The units of the "* Packed into N units" line; 0 where there is none.
int PackedUnits(const std::string& output) {
  std::smatch match;
  if (!std::regex_search(output, match, std::regex("\\* Packed into ([0-9,]+) units"))) return 0;
  std::string digits = match[1];
  std::erase(digits, ',');
  return std::stoi(digits);
}

// Exact triplets: each unit of the optimum holds three sizes between a quarter and a half of it
// that add up to exactly the unit, in a shuffled list (Falkenauer's hard class).
std::vector<std::uint64_t> Triplets(int units, std::uint64_t unit, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::uint64_t> sizes;
  for (int i = 0; i < units; ++i) {
    const std::uint64_t first = unit * 38 / 100 + random() % (unit * 11 / 100);
    const std::uint64_t low = unit / 4 + 1;
    const std::uint64_t second = low + random() % (unit - first - 2 * low + 1);
    sizes.insert(sizes.end(), {first, second, unit - first - second});
  }
  for (std::size_t i = sizes.size(); i > 1; --i) std::swap(sizes[i - 1], sizes[random() % i]);
  return sizes;
}

std::string Numbered(std::size_t i) {
  const std::string digits = std::to_string(i);
  return "f" + std::string(5 - std::min<std::size_t>(digits.size(), 5), '0') + digits;
}

TEST_F(RunTest, PacksExactTripletsWithinAUnitOfTheOptimum) {
  // 450 units hold the 1,350 files exactly; first fit decreasing needs more than 500, the most a
  // plan may have, and is where packing used to give up.
  const std::vector<std::uint64_t> sizes = Triplets(450, 1000000, 1350);
  for (std::size_t i = 0; i < sizes.size(); ++i) SparseFile(Src(Numbered(i)), sizes[i]);
  ToolRun run = RunQuorvel({"-b", "-u=1000000", src()});
  EXPECT_EQ(run.status, 7) << run.output;
  run = RunQuorvel({"-p", "-u=1000000", src()});
  EXPECT_EQ(run.status, 0) << run.output;
  const int units = PackedUnits(run.output);
  EXPECT_GE(units, 450) << run.output;
  EXPECT_LE(units, 451) << run.output;
  EXPECT_NE(run.output.find("redistributed to " + std::to_string(units) + " units"),
            std::string::npos)
      << run.output;
}

TEST_F(RunTest, PacksWhereFirstFitDecreasingAndFirstFitBothNeedMoreThan500Units) {
  // Johnson's family: 1,200 files between a quarter and a half of a unit, named in ascending
  // order of size, so that first fit in list order takes them smallest first.
  // Largest first they take 506 units; smallest first, 538.
  std::mt19937_64 random(45);
  std::vector<std::uint64_t> sizes(1200);
  for (std::uint64_t& size : sizes) size = 250001 + random() % 250000;
  std::sort(sizes.begin(), sizes.end());
  for (std::size_t i = 0; i < sizes.size(); ++i) SparseFile(Src(Numbered(i)), sizes[i]);
  ToolRun run = RunQuorvel({"-b", "-u=1000000", src()});
  EXPECT_EQ(run.status, 7) << run.output;
  run = RunQuorvel({"-p", "-u=1000000", src()});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_GT(PackedUnits(run.output), 0) << run.output;
  EXPECT_LE(PackedUnits(run.output), 500) << run.output;
}

TEST_F(RunTest, SaysWhenNoPlanCanFitTheUnitsThereAre) {
  // Every file is more than half a unit: 510 of them need 510 units.
  for (std::size_t i = 0; i < 510; ++i) SparseFile(Src(Numbered(i)), 6000);
  const ToolRun run = RunQuorvel({"-p", "-u=10000", src()});
  EXPECT_EQ(run.status, 7) << run.output;
  EXPECT_NE(run.output.find("* Packing into units of 10,000 bytes\n"
                            "No plan can use fewer than 510 units\n"
                            "The plan needs more than 500 units\n"),
            std::string::npos)
      << run.output;
}

TEST_F(RunTest, BoundsTheUnitsWithTheClustersAUnitHoldsWhole) {
  // A unit of 9.5 clusters holds 9 files of a cluster: 783 files need 87 units, not the 83 that
  // their bytes over the unit size would say.
  for (std::size_t i = 0; i < 783; ++i) SparseFile(Src(Numbered(i)), 4000);
  const ToolRun run = RunQuorvel({"-p", "-t=4096", "-u=38912", src()});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("* Packed into 87 units: the fewest possible\n"), std::string::npos)
      << run.output;
}

TEST_F(AlbumTest, PacksWholeAlbumsIntoTheFewestUnitsAndSaysTheyAreKeptWhole) {
  // Twelve albums of two tracks each, which fit four units of 1,000,000 bytes exactly, three
  // albums a unit; largest first takes five.
  const std::vector<std::uint64_t> sizes = Triplets(4, 1000000, 12);
  fs::remove_all(Src());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::string album = "artist/album" + std::to_string(i) + "/";
    SparseFile(Src(album + "1.flac"), sizes[i] / 2);
    SparseFile(Src(album + "2.flac"), sizes[i] - sizes[i] / 2);
  }
  const std::string plan = temp_.str() + "/plan";
  const ToolRun run = RunQuorvel({"-p", "-k=2", "-u=1000000", "-l=" + plan, src()});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("* Packed into 4 units: the fewest possible with folders kept whole\n"),
            std::string::npos)
      << run.output;
  const auto units = UnitsOf(ReadFile(plan));
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::string album = "artist/album" + std::to_string(i) + "/";
    EXPECT_EQ(units.at(album + "1.flac"), units.at(album + "2.flac")) << album;
  }
}

TEST(KeepDepth, IsRefusedWithoutADepth) {
  for (const char* argument : {"-k", "-k=0", "-k=x", "-k=-1"}) {
    const ToolRun run = RunQuorvel({argument, "src"});
    EXPECT_EQ(run.output, kBanner + "Invalid folder depth. Must be 1 or more\n") << argument;
    EXPECT_EQ(run.status, 1) << argument;
  }
}

}  // namespace
}  // namespace e2e
