// Packing into the fewest units (-p) and folders kept together (-k), as the user sees them.
#include <map>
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
  // Five files of 4,000 bytes go two to a unit of 10,000: three units, where the bounds can only
  // prove two.
  for (int i = 0; i < 5; ++i) WriteFile(Src("second/f" + std::to_string(i)), 4000);
  run = RunQuorvel({"-p", "-u=10000", Src("second").string()});
  EXPECT_NE(run.output.find("* Packed into 3 units; no plan can use fewer than 2\n"),
            std::string::npos)
      << run.output;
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
