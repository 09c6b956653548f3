// Units that fit a real medium: plans of real trees made with -f=iso, each unit then turned into
// an image as the README's recipe makes it, and the FAT32 limit on a file's size.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>

#include "fixtures.h"

namespace e2e {
namespace {

// The size in 2,048-byte blocks of an image of `folder` made with the README recipe's options,
// or 0 when xorriso makes none.
std::uint64_t ImageBlocks(const fs::path& folder) {
  const std::string command =
      "xorriso -as mkisofs -r -J -joliet-long -print-size '" + folder.string() + "' 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  char line[256] = {};
  std::string output;
  while (std::fgets(line, sizeof line, pipe) != nullptr) output += line;
  const int status = pclose(pipe);
  return status == 0 && !output.empty() ? std::stoull(output) : 0;
}

// A plan file's path with its escapes undone.
std::string Unescaped(const std::string& path) {
  std::string plain;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '\\') {
      plain += path[i];
      continue;
    }
    const char code = path[++i];
    if (code == 'x') {
      plain += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      plain += code == 'n' ? '\n' : code == 't' ? '\t' : code == 'r' ? '\r' : code;
    }
  }
  return plain;
}

struct PlannedUnit {
  std::uint64_t modelled = 0;                                // bytes, from the listing
  std::vector<std::pair<std::string, std::uint64_t>> files;  // path and size, from the plan
};

std::map<int, PlannedUnit> ReadPlan(const std::string& listing, const std::string& plan) {
  std::map<int, PlannedUnit> units;
  const std::regex line("Unit (\\d+): [\\d,]+ files?, ([\\d,]+) bytes, ([\\d.]+)% full");
  for (auto it = std::sregex_iterator(listing.begin(), listing.end(), line);
       it != std::sregex_iterator(); ++it) {
    std::string bytes = (*it)[2];
    bytes.erase(std::remove(bytes.begin(), bytes.end(), ','), bytes.end());
    units[std::stoi((*it)[1])].modelled = std::stoull(bytes);
    EXPECT_LE(std::stod((*it)[3]), 100.0) << (*it)[0];
  }
  std::istringstream records(plan);
  for (std::string unit, size, path; std::getline(records, unit, '\t') &&
                                     std::getline(records, size, '\t') &&
                                     std::getline(records, path);) {
    units[std::stoi(unit)].files.emplace_back(Unescaped(path), std::stoull(size));
  }
  return units;
}

// Plans `source` onto units of `unitSize` with -f=iso, makes each unit as a folder of sparse
// files, and holds the model to what xorriso makes of it. Returns the number of units.
std::size_t CheckAgainstTheTools(const std::string& source, std::uint64_t capacity,
                                 const fs::path& work) {
  const std::string plan = (work / "plan.tsv").string();
  fs::remove(plan);
  const ToolRun run =
      RunQuorvel({"-f=iso", "-b", "-l", "-l=" + plan, "-u=" + std::to_string(capacity), source});
  EXPECT_EQ(run.status, 0) << run.output;
  const std::map<int, PlannedUnit> units = ReadPlan(run.output, ReadFile(plan));
  for (const auto& [number, unit] : units) {
    SCOPED_TRACE(source + " unit " + std::to_string(number));
    const fs::path folder = work / ("unit" + std::to_string(number));
    fs::remove_all(folder);
    for (const auto& [path, size] : unit.files) WriteSparseFile(folder.string() + path, size);
    const std::uint64_t xorriso = ImageBlocks(folder);
    EXPECT_GT(xorriso, 0u) << "xorriso made no image of " << folder;
    const std::uint64_t modelled = unit.modelled / 2048;
    EXPECT_LE(xorriso * 2048, capacity) << "the image is larger than the unit";
    EXPECT_GE(modelled, xorriso);
    EXPECT_LE(modelled, xorriso + std::max<std::uint64_t>(32, xorriso / 200)) << xorriso;
    fs::remove_all(folder);
  }
  return units.size();
}

TEST_F(RunTest, PlansIsoImagesThatFitTheirDiscs) {
  if (!HaveTool("xorriso")) GTEST_SKIP() << "needs xorriso";
  for (const std::string source : {"/usr/share/doc", "/usr/include"}) {
    if (!fs::is_directory(source)) continue;
    SCOPED_TRACE(source);
    EXPECT_GE(CheckAgainstTheTools(source, 360000 * 2048, temp_.path()), 1u);  // cd80
    // A unit a sixth of the tree, in whole sectors: five units or more.
    const ToolRun whole = RunQuorvel({"-f=iso", "-l", "-u=bd128", source});
    const std::map<int, PlannedUnit> one = ReadPlan(whole.output, "");
    ASSERT_EQ(one.size(), 1u) << whole.output;
    const std::uint64_t sixth = one.begin()->second.modelled / 6 / 2048 * 2048;
    EXPECT_GE(CheckAgainstTheTools(source, sixth, temp_.path()), 5u);
  }
}

TEST_F(RunTest, KeepsFat32UnitsFreeOfFilesOfFourGibibytes) {
  WriteSparseFile(Src("fits/video.mkv"), 4294967295);
  WriteSparseFile(Src("too-large/video.mkv"), 4294967296);
  ToolRun run = RunQuorvel({"-f=fat32", "-u=14.5gb", "-l", Src("fits").string()});
  EXPECT_NE(run.output.find("Unit 01: 1 file, "), std::string::npos) << run.output;
  EXPECT_EQ(run.status, 0);
  run = RunQuorvel({"-f=fat32", "-u=14.5gb", Src("too-large").string()});
  EXPECT_NE(run.output.find("File larger than unit: \"" + Src("too-large/video.mkv").string() +
                            "\" (4,294,967,296 bytes)\nQuorvel failed"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.status, 6);
}

TEST_F(RunTest, SaysWhichIsoUnitsHoldAFileOfFourGibibytes) {
  WriteSparseFile(Src("large.img"), 5000000000);
  WriteFile(Src("small.txt"), 10);
  const ToolRun run = RunQuorvel({"-f=iso", "-u=dvd9", "-l", src()});
  EXPECT_NE(run.output.find("Unit 01: 2 files, 5,000,"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("% full (ISO level 3: holds a file of 4 GiB or more)\n"),
            std::string::npos)
      << run.output;
}

}  // namespace
}  // namespace e2e
