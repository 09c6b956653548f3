// Units that fit a real medium: plans of real trees made with -f=iso, each unit then turned into
// an image as the README's recipe makes it, and the FAT32 limit on a file's size.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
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
    // A file the plan names more than once (hard links, links followed) is one file there too.
    std::map<std::pair<dev_t, ino_t>, std::string> made;
    for (const auto& [path, size] : unit.files) {
      struct stat st {};
      const std::string place = folder.string() + path;
      const bool statted = stat(path.c_str(), &st) == 0;
      const auto [first, isNew] = made.emplace(std::make_pair(st.st_dev, st.st_ino), place);
      if (statted && !isNew) {
        fs::create_directories(fs::path(place).parent_path());
        fs::create_hard_link(first->second, place);
      } else {
        WriteSparseFile(place, size);
      }
    }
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

// A name of about `bytes` bytes (never more than 240, cut between characters) from words that
// are long in UTF-8, in UCS-2 or to a shell: multibyte, beyond the BMP, quotes, `=`, a
// backslash, a tab and a line feed.
std::string LongName(std::mt19937* random, std::size_t bytes) {
  static const char* const kWords[] = {"photo",          "Zürich",    "日本語のファイル名",
                                       "семейный архив", "émigré",    "😀",
                                       "report final",   "a=b",       "back\\slash",
                                       "quo\"te",        "tab\there", "line\nfeed",
                                       "$HOME",          "'single'",  "ünïcödé"};
  std::string name;
  while (name.size() < bytes) {
    name += kWords[(*random)() % std::size(kWords)];
    name += ' ';
  }
  std::size_t cut = std::min<std::size_t>(bytes, 240);
  while ((static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

// A tree of long names: folders up to ten deep below the source, one of them with 90 names
// long enough to continue past their records, empty and sparse files of many sizes, a file
// reached through a link to a file outside the tree, and files of several names. About 60 MB.
void MakeLongNamedTree(const fs::path& root, const fs::path& outside, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<fs::path> folders = {root};
  for (int i = 0; i < 40; ++i) {
    const fs::path& parent = folders[random() % folders.size()];
    if (std::distance(root.begin(), root.end()) + 10 <=
        std::distance(parent.begin(), parent.end())) {
      continue;
    }
    const std::size_t bytes[] = {8, 40, 100, 200};
    folders.push_back(parent / (std::to_string(i) + " " + LongName(&random, bytes[random() % 4])));
    fs::create_directories(folders.back());
  }
  const std::uint64_t sizes[] = {0, 1, 2047, 2048, 2049, 40000, 300000, 900000};
  const std::size_t lengths[] = {20, 60, 110, 160, 220, 250};
  for (int i = 0; i < 400; ++i) {
    const fs::path& folder = folders[random() % folders.size()];
    const char* const extensions[] = {"", ".jpg", ".tar.gz", "."};
    WriteSparseFile(folder / (std::to_string(1000 + i) + " " +
                              LongName(&random, lengths[random() % 6]) + extensions[random() % 4]),
                    sizes[random() % 8]);
  }
  for (int i = 0; i < 90; ++i) {
    WriteSparseFile(
        root / "many" /
            (std::to_string(100 + i) + " " + LongName(&random, static_cast<std::size_t>(150 + i))),
        sizes[random() % 8]);
  }
  WriteFile(outside, 123456);
  fs::create_symlink(outside, root / "linked file.bin");
  // Files of several names, which an image stores once: hard links in other folders, and a link
  // to a file of the tree.
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_symlink() && entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (int i = 0; i < 40; ++i) {
    const fs::path& file = files[random() % files.size()];
    const fs::path& folder = folders[random() % folders.size()];
    fs::create_hard_link(
        file, folder / (std::to_string(2000 + i) + " " + LongName(&random, lengths[random() % 6])));
  }
  fs::create_symlink(files[random() % files.size()], root / "linked inside.bin");
}

// The image the recipe made of unit `number` in `work`, checked against the unit: no larger than
// it, and the model counts at most 0.5 % of the unit more than the image takes. Empty where
// there is none.
fs::path CheckedImage(const fs::path& work, int number, const PlannedUnit& unit,
                      std::uint64_t unitSize) {
  const fs::path image = work / ("unit" + std::to_string(number) + ".iso");
  if (!fs::exists(image)) {
    ADD_FAILURE() << "no image " << image;
    return {};
  }
  const std::uint64_t imaged = fs::file_size(image);
  EXPECT_LE(imaged, unitSize) << "the image is larger than the unit";
  EXPECT_GE(unit.modelled, imaged);
  EXPECT_LE(unit.modelled, imaged + unitSize / 200) << imaged;
  return image;
}

// The README's recipe, run as written but for its planning line, which plans `source` with -p
// onto units of `unitSize` and lists them into listing.txt. Returns what the shell says.
std::string RunReadmeRecipe(const std::string& source, std::uint64_t unitSize,
                            const fs::path& work) {
  std::string recipe = ReadmeRecipe();
  if (recipe.empty()) return "the README has no recipe marked <!-- xorriso recipe -->";
  recipe.replace(0, recipe.find('\n'),
                 "quorvel -p -f=iso -l -u=" + std::to_string(unitSize) + " -l=plan.tsv '" + source +
                     "' > listing.txt");
  return RunScript(recipe, work);
}

// Units planned full and imaged with the README's recipe as written: each image is no larger
// than its unit and holds what the plan put there (the linked file as a file), and the model
// counts at most 0.5 % of the unit more than the image takes.
TEST_F(RunTest, TheReadmeRecipeMakesImagesNoLargerThanTheirUnits) {
  if (!HaveTool("xorriso")) GTEST_SKIP() << "needs xorriso";
  // The images of the first are also unpacked and compared with the plan.
  const struct {
    unsigned seed;
    std::uint64_t unitSize;
  } cases[] = {{1, 20971520}, {1, 7000000}, {2, 31457280}};
  for (const auto& test : cases) {
    SCOPED_TRACE("units of " + std::to_string(test.unitSize));
    const fs::path root = temp_.path() / ("tree" + std::to_string(test.seed));
    const fs::path outside = temp_.path() / ("outside" + std::to_string(test.seed) + ".bin");
    if (!fs::exists(root)) MakeLongNamedTree(root, outside, test.seed);
    const fs::path work = temp_.path() / "work";
    const std::string failure = RunReadmeRecipe(root.string(), test.unitSize, work);
    ASSERT_EQ(failure, "");
    const std::map<int, PlannedUnit> units =
        ReadPlan(ReadFile(work / "listing.txt"), ReadFile(work / "plan.tsv"));
    EXPECT_GE(units.size(), 3u);
    for (const auto& [number, unit] : units) {
      SCOPED_TRACE("unit " + std::to_string(number));
      const fs::path image = CheckedImage(work, number, unit, test.unitSize);
      ASSERT_FALSE(image.empty());
      if (&test != &cases[0]) continue;

      const fs::path unpacked = work / "unpacked";
      ASSERT_TRUE(UnpackImage(image, unpacked));
      std::vector<std::string> planned;
      for (const auto& [path, size] : unit.files) {
        planned.push_back(path.substr(1));
        EXPECT_FALSE(fs::is_symlink(unpacked / planned.back())) << path;
        EXPECT_EQ(fs::file_size(unpacked / planned.back()), size) << path;
      }
      std::sort(planned.begin(), planned.end());
      EXPECT_EQ(ListFiles(unpacked), planned);
      fs::remove_all(unpacked);
    }
    fs::remove_all(work);
  }
}

// The README's recipe for staged units, run as written but for its first two lines, which stage
// `source` with -p -m onto units of `unitSize` in work/staging and list them into listing.txt.
// Returns what the shell says.
std::string RunStagedRecipe(const std::string& source, std::uint64_t unitSize,
                            const fs::path& work) {
  std::string recipe = ReadmeRecipe("xorriso recipe for staged units");
  if (recipe.empty())
    return "the README has no recipe marked <!-- xorriso recipe for staged units -->";
  const std::size_t second = recipe.find('\n') + 1;
  recipe.replace(0, recipe.find('\n', second),
                 "staging='" + (work / "staging").string() +
                     "'\nquorvel -p -f=iso -m -l -u=" + std::to_string(unitSize) +
                     " -l=plan.tsv '" + source + "' \"$staging\" > listing.txt");
  return RunScript(recipe, work);
}

// Units planned full with -m, staged and imaged with the README's recipe for staged units: each
// image is no larger than its unit, the model counts at most 0.5 % of the unit more than it
// takes, and what an image holds checks with sha256sum against the manifest it carries, and with
// -c on the image mounted.
TEST_F(RunTest, TheStagedRecipeImagesUnitsWithTheirManifestThatFit) {
  if (!HaveTool("xorriso") || !HaveTool("sha256sum")) GTEST_SKIP() << "needs xorriso and sha256sum";
  const fs::path root = temp_.path() / "tree";
  // Not the first tree: xorriso 1.5.4 can't image one of its staged units at all ("Calculated/
  // written tree end address mismatch", a folder of 128 of its long names, whatever made it).
  MakeLongNamedTree(root, temp_.path() / "outside.bin", 2);
  const std::uint64_t unitSize = 20971520;
  const fs::path work = temp_.path() / "work";
  ASSERT_EQ(RunStagedRecipe(root.string(), unitSize, work), "");
  const std::map<int, PlannedUnit> units =
      ReadPlan(ReadFile(work / "listing.txt"), ReadFile(work / "plan.tsv"));
  EXPECT_GE(units.size(), 3u);
  for (const auto& [number, unit] : units) {
    SCOPED_TRACE("unit " + std::to_string(number));
    const fs::path image = CheckedImage(work, number, unit, unitSize);
    ASSERT_FALSE(image.empty());
    const fs::path unpacked = work / "unpacked";
    ASSERT_TRUE(UnpackImage(image, unpacked));
    const std::string check = "cd '" + unpacked.string() +
                              "' && sha256sum --strict --quiet -c SHA256SUMS > /dev/null 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0);
    EXPECT_EQ(ListFiles(unpacked).size(), unit.files.size() + 2);
    fs::remove_all(unpacked);
    // The disc as a computer mounts it, checked years later without the source.
    if (!HaveTool("fuseiso")) {
      SkipPart("-c on a mounted image", "fuseiso is not installed");
      continue;
    }
    const fs::path disc = work / "disc";
    fs::create_directories(disc);
    if (std::system(("fuseiso '" + image.string() + "' '" + disc.string() + "'").c_str()) != 0) {
      SkipPart("-c on a mounted image", "fuseiso could not mount it (no FUSE here?)");
      continue;
    }
    const ToolRun checked = RunQuorvel({"-c", disc.string()});
    std::system(("fusermount -u '" + disc.string() + "'").c_str());
    EXPECT_EQ(checked.status, 0) << checked.output;
    EXPECT_NE(checked.output.find("Checked " + std::to_string(unit.files.size()) +
                                  " files listed in SHA256SUMS: " +
                                  std::to_string(unit.files.size()) + " as written\n"),
              std::string::npos)
        << checked.output;
  }
}

// Runs a shell command; its status, and what it wrote to standard output in *output.
int Shell(const std::string& command, std::string* output = nullptr) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
    if (output != nullptr) output->append(chunk, n);
  }
  return pclose(pipe);
}

std::string Lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The first unit of `run`, copied into a FAT32 volume of 256 MiB with 2 KiB clusters, fills
// it as the plan says.
void CheckFat32UnitFillsAVolume(const ToolRun& run, const fs::path& unitFolder,
                                const fs::path& image, bool manifest) {
  ASSERT_EQ(run.status, 0) << run.output;
  const std::regex line("Unit 01: [\\d,]+ files, ([\\d,]+) bytes, 100.0% full");
  std::smatch unit;
  ASSERT_TRUE(std::regex_search(run.output, unit, line)) << run.output;
  std::string bytes = unit[1];
  bytes.erase(std::remove(bytes.begin(), bytes.end(), ','), bytes.end());

  fs::remove(image);
  ASSERT_EQ(Shell("mkfs.fat -F 32 -s 4 -S 512 -C '" + image.string() + "' 262144 >/dev/null 2>&1"),
            0);
  for (const auto& entry : fs::directory_iterator(unitFolder)) {
    const std::string copy =
        "mcopy -s -i '" + image.string() + "' '" + entry.path().string() + "' :: 2>&1";
    std::string said;
    ASSERT_EQ(Shell(copy, &said), 0) << said;
  }
  std::string checked;
  EXPECT_EQ(Shell("fsck.fat -n -l '" + image.string() + "'", &checked), 0) << checked;
  // "Checking file /PATH (SHORT NAME)" for every name; FAT keeps short names upper-case.
  std::set<std::string> onVolume;
  const std::regex checking("Checking file /(.*?)(?: \\([^()]*\\))?\n");
  for (auto it = std::sregex_iterator(checked.begin(), checked.end(), checking);
       it != std::sregex_iterator(); ++it) {
    onVolume.insert(Lowercase((*it)[1]));
  }
  const std::vector<std::string> planned = ListFiles(unitFolder);
  ASSERT_GT(planned.size(), 50u);
  for (const std::string& file : planned) EXPECT_EQ(onVolume.count(Lowercase(file)), 1u) << file;
  EXPECT_EQ(onVolume.count("sha256sums"), manifest ? 1u : 0u);
  // The volume has 130,554 clusters of 2 KiB; the plan counted those used and the rest of the
  // volume.
  std::smatch used;
  ASSERT_TRUE(std::regex_search(checked, used, std::regex("(\\d+)/130554 clusters"))) << checked;
  EXPECT_EQ(std::stoull(bytes), 268435456 - (130554 - std::stoull(used[1])) * 2048);
}

// A unit planned full with -p -f=fat32 -t=2kb -u=256mb goes whole into a FAT32 volume of exactly
// 256 MiB with 2 KiB clusters, made by mkfs.fat and filled by mcopy: fsck.fat finds it sound,
// every file there, and as many clusters used as the plan counted; with -m too, its manifest's
// two files at the root of the volume.
TEST_F(RunTest, PlansFat32UnitsThatFillAVolumeOfTheirSize) {
  for (const char* tool : {"mkfs.fat", "fsck.fat", "mcopy"}) {
    if (!HaveTool(tool)) GTEST_SKIP() << "needs " << tool << " (dosfstools and mtools)";
  }
  std::mt19937 random(256);
  std::vector<fs::path> folders = {Src()};
  for (int i = 0; i < 30; ++i) {
    folders.push_back(folders[random() % folders.size()] /
                      ("folder " + std::to_string(10 + i) + " with a rather long name"));
  }
  const std::uint64_t sizes[] = {0, 1, 2047, 2048, 2049, 30000, 300000, 3000000};
  for (int i = 0; i < 800; ++i) {
    std::string name = "file " + std::to_string(1000 + i);
    for (auto words = random() % 13; words > 0; --words) name += " long name";
    const char* const extensions[] = {".jpg", ".txt", ""};
    WriteSparseFile(folders[random() % folders.size()] / (name + extensions[random() % 3]),
                    sizes[random() % 8]);
  }
  for (const bool manifest : {false, true}) {
    SCOPED_TRACE(manifest ? "with -m" : "without -m");
    fs::remove_all(dest());
    std::vector<std::string> args = {"-p", "-f=fat32", "-t=2kb", "-u=256mb", "-l", src(), dest()};
    if (manifest) args.push_back("-m");
    CheckFat32UnitFillsAVolume(RunQuorvel(args), fs::path(dest()) / "Unit 01",
                               temp_.path() / "volume.img", manifest);
  }
}

TEST_F(RunTest, SaysWhereMkfsFatMakesNoFat32Volume) {
  WriteFile(Src("a.txt"), 3000);
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"-t=3000", "-u=256mb"},
       "* mkfs.fat makes no FAT32 volume of 268,435,456 bytes with clusters of 3,000 bytes: a "
       "cluster is a power of two from 512 to 65,536 bytes\n"},
      {{"-t=512", "-u=256gb"},
       "* mkfs.fat makes no FAT32 volume of 274,877,906,944 bytes with clusters of 512 bytes: "
       "more clusters than FAT32 counts (larger ones will do)\n"},
      {{"-t=64kb", "-u=8mb"}, ""},
  };
  for (const auto& test : cases) {
    std::vector<std::string> args = test.args;
    args.insert(args.end(), {"-f=fat32", src()});
    const ToolRun run = RunQuorvel(args);
    EXPECT_EQ(run.status, 0) << run.output;
    // Right after the line that starts the planning, or nothing there.
    const std::string planning = " distributing to units of ";
    const std::size_t after = run.output.find('\n', run.output.find(planning)) + 1;
    EXPECT_EQ(run.output.substr(after, test.line.size()), test.line);
    EXPECT_EQ(run.output.find("mkfs.fat") != std::string::npos, !test.line.empty()) << run.output;
  }
}

TEST_F(RunTest, KeepsFat32UnitsFreeOfFilesOfFourGibibytes) {
  WriteSparseFile(Src("fits/video.mkv"), 4294967295);
  WriteSparseFile(Src("too-large/video.mkv"), 4294967296);
  ToolRun run = RunQuorvel({"-f=fat32", "-u=14.5gb", "-l", Src("fits").string()});
  EXPECT_NE(run.output.find("Unit 01: 1 file, "), std::string::npos) << run.output;
  EXPECT_EQ(run.status, 0);
  // The unit is larger than the file: FAT32 is why it can't take it, and the run says so.
  run = RunQuorvel({"-f=fat32", "-u=14.5gb", Src("too-large").string()});
  EXPECT_NE(run.output.find("File larger than unit: \"" + Src("too-large/video.mkv").string() +
                            "\" (4,294,967,296 bytes)\n"
                            "            (FAT32 holds no file of 4 GiB or more)\n"
                            "Quorvel failed"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.status, 6);
  // A file too large for the unit itself gets no such line.
  run = RunQuorvel({"-f=fat32", "-u=1gb", Src("fits").string()});
  EXPECT_NE(run.output.find("(4,294,967,295 bytes)\nQuorvel failed"), std::string::npos)
      << run.output;
}

TEST_F(RunTest, SaysWhichIsoUnitsHoldAFileOfFourGibibytes) {
  // One byte short of 4 GiB still fits one extent, and older systems read it.
  const struct {
    std::uint64_t size;
    bool marked;
  } cases[] = {{4294967295, false}, {4294967296, true}, {5000000000, true}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.size);
    fs::remove_all(Src());
    WriteSparseFile(Src("large.img"), test.size);
    WriteFile(Src("small.txt"), 10);
    const ToolRun run = RunQuorvel({"-f=iso", "-u=dvd9", "-l", src()});
    EXPECT_NE(run.output.find("Unit 01: 2 files, "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("% full (ISO level 3: holds a file of 4 GiB or more)\n") !=
                  std::string::npos,
              test.marked)
        << run.output;
  }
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
