#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "job/entries.h"
#include "media/fat32.h"
#include "media/models.h"

namespace {

// A catalogue built by hand: folders by path below the source, files in them.
class Tree {
 public:
  explicit Tree(FileSystem fileSystem, std::uint64_t unitSize = 737280000) {
    job_.settings.source = "/src";
    job_.settings.fileSystem = fileSystem;
    job_.settings.unitSize = unitSize;
    job_.settings.clusterSize = fileSystem == FileSystem::kFat32 ? kFat32DefaultCluster : 0;
    folders_.push_back(AddFolder(&job_.catalogue, job_.settings.source, nullptr));
  }
  ~Tree() { FreeJob(&job_); }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  // A folder below the source, with its parents.
  FolderEntry* Folder(const std::string& relative) {
    FolderEntry* folder = folders_[0];
    std::string path = job_.settings.source;
    std::size_t at = 0;
    while (at < relative.size()) {
      std::size_t end = relative.find('/', at);
      if (end == std::string::npos) end = relative.size();
      path += "/" + relative.substr(at, end - at);
      FolderEntry* found = nullptr;
      for (FolderEntry* f : folders_) {
        if (f->path == path) found = f;
      }
      if (found == nullptr) {
        found = AddFolder(&job_.catalogue, path, folder);
        folders_.push_back(found);
      }
      folder = found;
      at = end + 1;
    }
    return folder;
  }
  const FileEntry* File(const std::string& folder, const std::string& name, std::uint64_t size) {
    files_.push_back(AddFile(&job_.catalogue, Folder(folder), name, size));
    return files_.back();
  }
  std::uint64_t Blocks() const { return SizeOf(files_) / kIsoBlock; }
  std::uint64_t SizeOf(std::span<const FileEntry* const> files) const {
    return UnitSizeOf(job_.settings, job_.catalogue, files);
  }
  std::unique_ptr<MediumModel> Model() const { return MakeModel(job_.settings, job_.catalogue); }
  const Settings& settings() const { return job_.settings; }
  const std::vector<const FileEntry*>& files() const { return files_; }

 private:
  Job job_;
  std::vector<FolderEntry*> folders_;
  std::vector<const FileEntry*> files_;
};

// Each tree was made as a folder ("src" and what it holds) and measured with
// `xorriso -as mkisofs -r -J -print-size` and `genisoimage -r -J -print-size`: the model must
// never be below either, and at most 32 blocks above the larger.
TEST(IsoModel, IsNeverBelowWhatTheToolsMake) {
  struct Case {
    const char* what;
    std::uint64_t xorriso;
    std::uint64_t genisoimage;
    void (*build)(Tree*);
  };
  const Case cases[] = {
      {"one small file", 184, 184, [](Tree* c) { c->File("", "a", 3); }},
      {"60 folders of one file each", 363, 367,
       [](Tree* c) {
         for (int i = 1; i <= 60; ++i) c->File("d" + std::to_string(i), "f", 1);
       }},
      {"names of 20 to 255 bytes", 195, 196,
       [](Tree* c) {
         for (const auto& [letter, length] :
              std::vector<std::pair<char, int>>{{'a', 20}, {'b', 90}, {'c', 150}, {'d', 255}}) {
           c->File("", std::string(static_cast<std::size_t>(length), letter), 5000);
         }
       }},
      {"folders eleven deep", 201, 206,
       [](Tree* c) {
         std::string path = "level0";
         for (int i = 1; i < 10; ++i) path += "/level" + std::to_string(i);
         c->File(path, "file", 3000);
       }},
  };
  for (const Case& test : cases) {
    Tree catalogue(FileSystem::kIso);
    test.build(&catalogue);
    const std::uint64_t larger = std::max(test.xorriso, test.genisoimage);
    EXPECT_GE(catalogue.Blocks(), larger) << test.what;
    EXPECT_LE(catalogue.Blocks(), larger + 32) << test.what;
  }
}

TEST(IsoModel, CountsAFileOfFourGibibytesInSeveralExtents) {
  Tree small(FileSystem::kIso);
  small.File("", "disc.img", 4294965248);  // exactly one extent
  Tree large(FileSystem::kIso);
  large.File("", "disc.img", 4294965249);
  EXPECT_EQ(large.Blocks() - small.Blocks(), 1u);  // one more block of data, no more folder
  const auto model = large.Model();
  model->Add(0, *large.files()[0]);
  EXPECT_TRUE(model->HoldsLargeFile(0));
}

// Files of many extents, side by side in one folder: each extent has a record of its own, and
// a block may end between two of them. Measured with `xorriso -as mkisofs -r -J -iso-level 3
// -print-size` (genisoimage makes no such image).
TEST(IsoModel, CountsEachExtentsRecordOnItsOwn) {
  const struct {
    std::vector<std::uint64_t> gibibytes;
    std::uint64_t xorriso;
  } cases[] = {{{60}, 31457463},
               {{120}, 62914743},
               {{40, 40, 40}, 62914743},
               {{30, 30, 30, 30, 30}, 78643384}};
  for (const auto& test : cases) {
    Tree catalogue(FileSystem::kIso, std::uint64_t{200} << 30);
    for (std::size_t i = 0; i < test.gibibytes.size(); ++i) {
      catalogue.File("",
                     std::to_string(i + 1) +
                         "_a_rather_long_name_for_a_disc_image_file_of_sixty_gibibytes.img",
                     test.gibibytes[i] << 30);
    }
    EXPECT_GE(catalogue.Blocks(), test.xorriso) << test.xorriso;
    EXPECT_LE(catalogue.Blocks(), test.xorriso + 32) << test.xorriso;
  }
}

TEST(MediumModel, AddingFileByFileGivesThePlainFunctionsSize) {
  std::mt19937_64 random(20261212);
  for (const FileSystem fileSystem : {FileSystem::kNone, FileSystem::kIso, FileSystem::kFat32}) {
    Tree catalogue(fileSystem);
    for (int i = 0; i < 400; ++i) {
      const std::string folder =
          "f" + std::to_string(random() % 7) + "/g" + std::to_string(random() % 5);
      catalogue.File(random() % 3 == 0 ? "" : folder,
                     std::string(1 + random() % 120, static_cast<char>('a' + random() % 26)) +
                         std::to_string(i),
                     random() % 100000);
    }
    // Spread over three units, then each unit measured on its own.
    const auto model = catalogue.Model();
    std::vector<std::vector<const FileEntry*>> units(3);
    for (const FileEntry* file : catalogue.files()) {
      // A unit is never said to be too full for a file that would just fit it.
      for (int other = 0; other < 3; ++other) {
        model->unitSize = model->SizeWith(other, *file);
        EXPECT_FALSE(model->SurelyTooFull(other, *file)) << file->name << " unit " << other;
      }
      const int unit = static_cast<int>(random() % 3);
      const std::uint64_t planned = model->SizeWith(unit, *file);
      model->Add(unit, *file);
      EXPECT_EQ(model->SizeOf(unit), planned);
      units[static_cast<std::size_t>(unit)].push_back(file);
    }
    for (int unit = 0; unit < 3; ++unit) {
      EXPECT_EQ(model->SizeOf(unit), catalogue.SizeOf(units[static_cast<std::size_t>(unit)]))
          << static_cast<int>(fileSystem) << " unit " << unit;
    }
  }
}

TEST(Fat32Model, CountsClustersOfFilesAndFoldersAndRefusesFourGibibytes) {
  Tree catalogue(FileSystem::kFat32, 15569256448);  // 14.5 GiB
  // The volume's root, "src" and "photos": a cluster each; the files: 1, 0 and 2 clusters.
  catalogue.File("photos", "A.JPG", 1);
  catalogue.File("photos", "empty", 0);
  catalogue.File("photos", "a long name of a photo.jpeg", 32769);
  EXPECT_EQ(catalogue.SizeOf(catalogue.files()), (3 + 3) * kFat32DefaultCluster);

  const FileEntry* justFits = catalogue.File("", "a", kFat32FileLimit);
  const FileEntry* tooLarge = catalogue.File("", "b", kFat32FileLimit + 1);
  const auto model = catalogue.Model();
  EXPECT_FALSE(IsTooLarge(catalogue.settings(), model.get(), *justFits));
  EXPECT_TRUE(IsTooLarge(catalogue.settings(), model.get(), *tooLarge));
}

TEST(MediumModel, ChargesLongFatNamesAndFullFolders) {
  // 2,048 names of one entry each fill a 64 KiB folder; with "." and ".." it takes two.
  Tree catalogue(FileSystem::kFat32);
  for (int i = 0; i < 2046; ++i) catalogue.File("many", "F" + std::to_string(i), 0);
  const std::uint64_t full = catalogue.SizeOf(catalogue.files());
  catalogue.File("many", "F2046", 0);
  EXPECT_EQ(catalogue.SizeOf(catalogue.files()) - full, kFat32DefaultCluster);
  EXPECT_EQ(FatNameBytes("SHORT.TXT"), 32u);
  EXPECT_EQ(FatNameBytes("short.txt"), 64u);
  EXPECT_EQ(FatNameBytes(std::string(27, 'x')), 4u * 32u);
}

}  // namespace
