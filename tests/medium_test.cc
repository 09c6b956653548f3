#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "job/entries.h"
#include "job/links.h"
#include "media/fat32.h"
#include "media/manifest_size.h"
#include "media/models.h"
#include "recording_reporter.h"
#include "text/manifest_text.h"
#include "text/path_names.h"

namespace {

// A catalogue built by hand: folders by path below the source, files in them.
class Tree {
 public:
  explicit Tree(FileSystem fileSystem, std::uint64_t unitSize = 737280000,
                std::uint64_t cluster = kFat32DefaultCluster) {
    job_.settings.source = "/src";
    job_.settings.fileSystem = fileSystem;
    job_.settings.unitSize = unitSize;
    job_.settings.clusterSize = fileSystem == FileSystem::kFat32 ? cluster : 0;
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
  // Makes the files one file of several names, the first planned and the others following it.
  void Link(const std::vector<const FileEntry*>& names) {
    std::vector<FileEntry*> group;
    for (const FileEntry* name : names) group.push_back(const_cast<FileEntry*>(name));
    AddLinkGroup(&job_.catalogue.links, group);
  }
  std::uint64_t Blocks() const { return SizeOf(files_) / kIsoBlock; }
  std::uint64_t SizeOf(std::span<const FileEntry* const> files) const {
    return UnitSizeOf(job_.settings, job_.catalogue, files);
  }
  std::unique_ptr<MediumModel> Model() const { return MakeModel(job_.settings, job_.catalogue); }
  // -m, with the manifest sized for the files so far, as the scan sizes it.
  void WithManifest() {
    job_.settings.manifest = true;
    SizeManifest(job_.settings, &job_.catalogue);
  }
  std::uint64_t CatalogueBytes() const { return job_.catalogue.catalogueBytes; }
  const Catalogue* catalogue() const { return &job_.catalogue; }
  const Settings& settings() const { return job_.settings; }
  const std::vector<const FileEntry*>& files() const { return files_; }

 private:
  Job job_;
  std::vector<FolderEntry*> folders_;
  std::vector<const FileEntry*> files_;
};

// Each tree was made as a folder ("src" and what it holds) and measured with the README
// recipe's options, `xorriso -as mkisofs -r -J -joliet-long -input-charset UTF-8 -print-size`:
// the model is what it makes, and at most a block or two more where names might collide.
TEST(IsoModel, CountsWhatTheRecipeMakes) {
  struct Case {
    const char* what;
    std::uint64_t xorriso;
    void (*build)(Tree*);
  };
  const Case cases[] = {
      {"one small file", 184, [](Tree* c) { c->File("", "a", 3); }},
      {"60 folders of one file each", 363,
       [](Tree* c) {
         for (int i = 1; i <= 60; ++i) c->File("d" + std::to_string(i), "f", 1);
       }},
      {"names of 20 to 255 bytes", 195,
       [](Tree* c) {
         for (const auto& [letter, length] :
              std::vector<std::pair<char, int>>{{'a', 20}, {'b', 90}, {'c', 150}, {'d', 255}}) {
           c->File("", std::string(static_cast<std::size_t>(length), letter), 5000);
         }
       }},
      {"folders eleven deep, none moved", 201,
       [](Tree* c) {
         std::string path = "level0";
         for (int i = 1; i < 10; ++i) path += "/level" + std::to_string(i);
         c->File(path, "file", 3000);
       }},
      {"300 names of 204 bytes, each continued", 570,
       [](Tree* c) {
         for (int i = 0; i < 300; ++i) {
           std::string name = std::to_string(1000 + i).substr(1) + " ";
           for (int word = 0; word < 20; ++word) name += "long name ";
           c->File("many", name, 100);
         }
       }},
      {"multibyte names, a character beyond the BMP, a folder with an extension", 230,
       [](Tree* c) {
         for (int i = 0; i < 40; ++i) {
           std::string name = std::to_string(100 + i).substr(1) + " 😀 写真 ";
           for (int e = 0; e < 60; ++e) name += "é";
           c->File("日本語のフォルダ.d", name + ".jpeg", 2048);
         }
       }},
      {"bytes that are not UTF-8, each a Joliet character of its own", 227,
       [](Tree* c) {
         for (int i = 0; i < 40; ++i) {
           c->File("",
                   std::to_string(100 + i).substr(1) + " " + std::string(90, '\x80') +
                       " \xE9t\xE9 日本",
                   2048);
         }
       }},
  };
  for (const Case& test : cases) {
    Tree catalogue(FileSystem::kIso);
    test.build(&catalogue);
    EXPECT_GE(catalogue.Blocks(), test.xorriso) << test.what;
    EXPECT_LE(catalogue.Blocks(), test.xorriso + 2) << test.what;
  }
}

// A file of several names (hard links, links followed) is stored once, and each name has its
// records. Measured as above, with -follow-links as the recipe has it (the last at level 3).
TEST(IsoModel, StoresAFileOfSeveralNamesOnce) {
  struct Case {
    const char* what;
    std::uint64_t xorriso;
    void (*build)(Tree*);
  };
  const Case cases[] = {
      {"20 files of 300,000 bytes, each with 3 more names in a folder", 3126,
       [](Tree* c) {
         for (int i = 10; i < 30; ++i) {
           const std::string n = std::to_string(i);
           c->Link({c->File("", "f" + n, 300000), c->File("d", "f" + n + "_1", 300000),
                    c->File("d", "f" + n + "_2", 300000), c->File("d", "f" + n + "_3", 300000)});
         }
       }},
      {"30 photos with long names in three folders", 291,
       [](Tree* c) {
         for (int i = 100; i < 130; ++i) {
           const std::string name = "photo " + std::to_string(i) +
                                    " taken on a long summer day at the sea with the whole family "
                                    "around";
           c->Link({c->File("2004/a", name + ".jpeg", 5000),
                    c->File("albums/best", name + " (best).jpeg", 5000),
                    c->File("albums/all", std::to_string(i) + ".jpeg", 5000)});
         }
       }},
      {"a file of 9,000,000,000 bytes and another name", 4394715,
       [](Tree* c) {
         c->Link({c->File("", "disc.img", 9000000000), c->File("", "copy.img", 9000000000)});
       }},
  };
  for (const Case& test : cases) {
    Tree catalogue(FileSystem::kIso, std::uint64_t{10} << 30);
    test.build(&catalogue);
    EXPECT_GE(catalogue.Blocks(), test.xorriso) << test.what;
    EXPECT_LE(catalogue.Blocks(), test.xorriso + 2) << test.what;
  }
}

// A file of less than 4 GiB is one extent, however close to 4 GiB; one of 4 GiB or more takes
// several and ISO level 3 (the recipe's -iso-level 3). Measured as above, with -iso-level 3 for
// the last two.
TEST(IsoModel, CountsAFileOfFourGibibytesInSeveralExtents) {
  const struct {
    std::uint64_t size;
    std::uint64_t xorriso;
    bool largeFile;
  } cases[] = {{4294965248, 2097334, false},
               {4294965249, 2097335, false},
               {4294967295, 2097335, false},
               {4294967296, 2097335, true},
               {9000000000, 4394715, true}};
  for (const auto& test : cases) {
    Tree catalogue(FileSystem::kIso, std::uint64_t{10} << 30);
    catalogue.File("", "disc.img", test.size);
    EXPECT_EQ(catalogue.Blocks(), test.xorriso) << test.size;
    const auto model = catalogue.Model();
    model->Add(0, *catalogue.files()[0]);
    EXPECT_EQ(model->HoldsLargeFile(0), test.largeFile) << test.size;
  }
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
    for (const bool manifest : {false, true}) {
      SCOPED_TRACE(manifest ? "with -m" : "without -m");
      Tree catalogue(fileSystem);
      for (int i = 0; i < 400; ++i) {
        const std::string folder =
            "f" + std::to_string(random() % 7) + "/g" + std::to_string(random() % 5);
        catalogue.File(random() % 3 == 0 ? "" : folder,
                       std::string(1 + random() % 120, static_cast<char>('a' + random() % 26)) +
                           std::to_string(i),
                       random() % 100000);
      }
      if (manifest) catalogue.WithManifest();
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
}

// With -m a unit holds its files and, at its root, SHA256SUMS (a line a file) and CATALOGUE.tsv:
// their data in whole clusters, and their names in the root folder.
TEST(Manifest, CountsEachUnitsChecksumsAndCatalogue) {
  const std::string relative = "src/a photo.jpg";
  const std::uint64_t line = ChecksumLineLength(relative);
  {
    Tree catalogue(FileSystem::kNone);
    const FileEntry* photo = catalogue.File("", "a photo.jpg", 1000);
    catalogue.File("x", "b", 2000);
    catalogue.WithManifest();
    EXPECT_EQ(photo->checksumLine, line);
    EXPECT_EQ(catalogue.SizeOf({&photo, 1}), 1000 + line + catalogue.CatalogueBytes());
    EXPECT_EQ(catalogue.SizeOf(catalogue.files()),
              3000 + line + ChecksumLineLength("src/x/b") + catalogue.CatalogueBytes());
    // Alone, a file fits where it leaves room for the manifest, and not a byte less.
    const std::uint64_t room = 2000 + ChecksumLineLength("src/x/b") + catalogue.CatalogueBytes();
    for (const std::uint64_t unitSize : {room, room - 1}) {
      Tree alone(FileSystem::kNone, unitSize);
      alone.File("", "a photo.jpg", 1000);
      const FileEntry* b = alone.File("x", "b", 2000);
      alone.WithManifest();
      EXPECT_EQ(IsTooLarge(alone.settings(), alone.Model().get(), *b), unitSize < room);
    }
  }
  // On FAT32 each of the two names takes two entries of the root folder, which one cluster
  // holds, and their data take a cluster each.
  Tree fat(FileSystem::kFat32);
  fat.File("", "a photo.jpg", 1000);
  const std::uint64_t without = fat.SizeOf(fat.files());
  fat.WithManifest();
  EXPECT_EQ(fat.SizeOf(fat.files()) - without, 2 * kFat32DefaultCluster);
  EXPECT_EQ(FatNameBytes(kChecksumsName) + FatNameBytes(kCatalogueName), 4u * 32u);
}

// The catalogue counted before fitting, for any plan, is at least what it takes once every file
// has its unit.
TEST(Manifest, ReservesAtLeastTheCatalogueOfAnyPlan) {
  Tree catalogue(FileSystem::kNone);
  std::vector<FileEntry*> files;
  for (int i = 0; i < 50; ++i) {
    files.push_back(const_cast<FileEntry*>(catalogue.File(
        "folder " + std::to_string(i % 4), "f\t\n" + std::to_string(i), 1u << i % 20)));
  }
  catalogue.WithManifest();
  const std::uint64_t reserved = catalogue.CatalogueBytes();
  for (const int units : {1, 9, 10, 99, 100, 500}) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      files[i]->unit = static_cast<std::int16_t>((static_cast<int>(i) * 7) % units);
    }
    const std::uint64_t exact = CatalogueBytes(catalogue.settings(), *catalogue.catalogue(), units);
    EXPECT_LE(exact, reserved) << units;
    if (units == 500) {
      EXPECT_GE(exact + 50 * 2, reserved);
    }
  }
}

// Where the source is a file system's root, a name at a unit's root could be a manifest's.
TEST(Manifest, RefusesNamesAtTheRootOfAFileSystemOnly) {
  for (const std::string source : {"/", "/src"}) {
    SCOPED_TRACE(source);
    Job job;
    FolderEntry* root = AddFolder(&job.catalogue, source, nullptr);
    AddFolder(&job.catalogue, JoinPath(source, "Catalogue.TSV"), root);
    AddFile(&job.catalogue, root, "sha256sums", 10);
    AddFile(&job.catalogue, root, "SHA256SUMS.txt", 10);
    testing_report::RecordingReporter reporter;
    const ResultCode result = RefuseManifestNames(job.catalogue);
    if (source == "/") {
      EXPECT_EQ(result, RESULT_MANIFEST_NAME_TAKEN);
      ASSERT_EQ(reporter.recorded.size(), 2u);
      EXPECT_EQ(reporter.recorded[0].path, JoinPath(source, "Catalogue.TSV"));
      EXPECT_EQ(reporter.recorded[1].path, JoinPath(source, "sha256sums"));
      EXPECT_EQ(reporter.Events(),
                (std::vector<report::Event>(2, report::Event::kManifestNameTaken)));
    } else {
      EXPECT_EQ(result, RESULT_NONE);
      EXPECT_TRUE(reporter.recorded.empty());
    }
    FreeJob(&job);
  }
}

TEST(Fat32Model, CountsClustersOfFilesAndFoldersAndRefusesFourGibibytes) {
  Tree catalogue(FileSystem::kFat32, 15569256448);  // 14.5 GiB
  // The volume's root, "src" and "photos": a cluster each; the files: 1, 0 and 2 clusters. The
  // volume has 475,018 clusters (mkfs.fat): the rest of it, its tables, counts too.
  catalogue.File("photos", "A.JPG", 1);
  catalogue.File("photos", "empty", 0);
  catalogue.File("photos", "a long name of a photo.jpeg", 32769);
  EXPECT_EQ(catalogue.SizeOf(catalogue.files()),
            15569256448 - (475018 - 3 - 3) * kFat32DefaultCluster);

  const FileEntry* justFits = catalogue.File("", "a", kFat32FileLimit);
  const FileEntry* tooLarge = catalogue.File("", "b", kFat32FileLimit + 1);
  const auto model = catalogue.Model();
  EXPECT_FALSE(IsTooLarge(catalogue.settings(), model.get(), *justFits));
  EXPECT_TRUE(IsTooLarge(catalogue.settings(), model.get(), *tooLarge));
}

// A unit fits when its clusters fit those of a volume of its size as mkfs.fat makes it: 130,554
// of 2 KiB in 256 MiB, 98,278 of 32 KiB in 3 GiB, each holding the root folder, "src" and a
// file. Where mkfs.fat makes no volume, the clusters alone count.
TEST(Fat32Model, FitsAUnitWhoseClustersFitTheVolume) {
  const struct {
    std::uint64_t unitSize;
    std::uint64_t cluster;
    std::uint64_t clusters;
    bool volume;
  } cases[] = {{268435456, 2048, 130554, true},
               {3221225472, 32768, 98278, true},
               {268435456, 3000, 268435456 / 3000, false},
               {49152, 512, 49152 / 512, false}};
  for (const auto& test : cases) {
    SCOPED_TRACE(std::to_string(test.unitSize) + " bytes, clusters of " +
                 std::to_string(test.cluster));
    Tree catalogue(FileSystem::kFat32, test.unitSize, test.cluster);
    const auto model = catalogue.Model();
    const std::uint64_t fits = (test.clusters - 2) * test.cluster;
    EXPECT_FALSE(IsTooLarge(catalogue.settings(), model.get(), *catalogue.File("", "FITS", fits)));
    EXPECT_TRUE(
        IsTooLarge(catalogue.settings(), model.get(), *catalogue.File("", "LARGER", fits + 1)));
    // Full, the unit takes the whole volume.
    if (test.volume) {
      EXPECT_EQ(catalogue.SizeOf({catalogue.files().data(), 1}), test.unitSize);
    }
  }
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
