// Units that fit a real medium: plans of real trees made with -f=iso, each unit then turned into
// an image by xorriso and genisoimage, and the FAT32 limit on a file's size.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>

#include "fixtures.h"

namespace e2e {
namespace {

// The size in 2,048-byte blocks that a tool gives an image of `folder`, or 0 when it can't make
// one (genisoimage refuses Joliet names that collide once cut to 64 characters).
std::uint64_t ImageBlocks(const std::string& tool, const fs::path& folder) {
  const std::string command = (tool == "xorriso" ? "xorriso -as mkisofs" : tool) +
                              " -r -J -print-size '" + folder.string() + "' 2>/dev/null";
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
// files, and holds the model to what both tools make of it. Returns the number of units.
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
    const std::uint64_t xorriso = ImageBlocks("xorriso", folder);
    const std::uint64_t genisoimage = ImageBlocks("genisoimage", folder);
    EXPECT_GT(xorriso, 0u) << "xorriso made no image of " << folder;
    if (genisoimage == 0)
      std::printf("[   NOTE   ] genisoimage made no image of %s\n", folder.c_str());
    const std::uint64_t larger = std::max(xorriso, genisoimage);
    const std::uint64_t modelled = unit.modelled / 2048;
    EXPECT_LE(larger * 2048, capacity) << "the image is larger than the unit";
    EXPECT_GE(modelled, larger) << "xorriso " << xorriso << ", genisoimage " << genisoimage;
    EXPECT_LE(modelled, larger + std::max<std::uint64_t>(32, larger / 200))
        << "xorriso " << xorriso << ", genisoimage " << genisoimage;
    fs::remove_all(folder);
  }
  return units.size();
}

TEST_F(RunTest, PlansIsoImagesThatFitTheirDiscs) {
  if (!HaveTool("xorriso") || !HaveTool("genisoimage")) {
    GTEST_SKIP() << "needs xorriso and genisoimage";
  }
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

// Cluster sizes no medium has, and unit sizes near the largest a size can be: every file with
// data is then too large for a unit, with or without a file system's model, and no sum in the
// models may wrap into a small or negative size. -t=0 with -f is the file system's own cluster,
// or refused.
TEST_F(RunTest, ListsSaneUnitsWhateverTheClusterSize) {
  WriteFile(Src("a.bin"), 100000);
  WriteFile(Src("d/b.bin"), 3000);
  WriteFile(Src("empty"), 0);
  struct Case {
    std::uint64_t unit;
    std::string cluster;
    std::string medium;  // empty: none
  };
  std::vector<Case> cases = {{700 << 20, "0", "-f=fat32"}, {700 << 20, "0", "-f=iso"}};
  for (const std::uint64_t unit :
       {std::uint64_t{1} << 20, (std::uint64_t{1} << 62) - 1, std::uint64_t{INT64_MAX}}) {
    for (const std::string cluster : {"4611686018427387903", "4611686018427387904",
                                      "9223372036854775807", "18446744073709551615"}) {
      for (const std::string medium : {"", "-f=fat32", "-f=iso"}) {
        cases.push_back({unit, cluster, medium});
      }
    }
  }
  const std::regex unitLine("Unit (\\d+): (\\d+) files?, ([-\\d,]+) bytes, ([-\\d.]+)% full");
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-l", "-i", "-u=" + std::to_string(c.unit), "-t=" + c.cluster};
    if (!c.medium.empty()) args.push_back(c.medium);
    SCOPED_TRACE(args[2] + " " + args[3] + " " + c.medium);
    args.push_back(src());
    const ToolRun run = RunQuorvel(args);
    ASSERT_NE(run.status, -1) << "crashed:\n" << run.output;
    if (run.status == 1) {
      EXPECT_NE(run.output.find("Invalid cluster size"), std::string::npos) << run.output;
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.output;
    // The unit size as the run read it: a size is read as a decimal number with a fraction, so
    // 2^62 - 1 is 2^62.
    std::smatch read;
    ASSERT_TRUE(std::regex_search(run.output, read, std::regex("units of ([\\d,]+) bytes")));
    std::string unitSize = read[1];
    unitSize.erase(std::remove(unitSize.begin(), unitSize.end(), ','), unitSize.end());
    bool emptyBefore = false;
    for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), unitLine);
         it != std::sregex_iterator(); ++it) {
      const std::string line = (*it)[0];
      std::string bytes = (*it)[3];
      bytes.erase(std::remove(bytes.begin(), bytes.end(), ','), bytes.end());
      if (bytes.find('-') != std::string::npos) {
        ADD_FAILURE() << "a negative size: " << line;
      } else {
        EXPECT_LE(std::stoull(bytes), std::stoull(unitSize)) << line;
      }
      EXPECT_LE(std::stod((*it)[4]), 100.0) << line;
      const bool empty = std::stoi((*it)[2]) == 0;
      if (!empty) {
        EXPECT_FALSE(emptyBefore) << "a unit with no file comes before " << line;
      }
      emptyBefore = emptyBefore || empty;
    }
  }
}

}  // namespace
}  // namespace e2e
