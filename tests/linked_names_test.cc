#include "catalogue/linked_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job/entries.h"
#include "job/links.h"

namespace {

struct Name {
  const char* name;
  std::uint64_t device;
  std::uint64_t inode;
  bool ignored = false;
  bool plain = false;  // of one name, listed where it lies: no link is involved
};

// Each name's place in its group as "first" or "after NAME", or "" for a file of one name.
std::vector<std::string> Grouped(const std::vector<Name>& names, FileSystem fileSystem) {
  Job job;
  job.settings.fileSystem = fileSystem;
  for (const Name& name : names) {
    FileEntry* file = AddFile(&job.catalogue, nullptr, name.name, 10);
    EXPECT_TRUE(SetScannedId(&job.catalogue, file, {name.device, name.inode, true}));
    file->direct = file->oneName = name.plain;
    if (name.ignored) file->unit = UNIT_IGNORED;
  }
  EXPECT_EQ(GroupLinkedNames(job.settings, &job.catalogue), RESULT_NONE);
  std::vector<std::string> places;
  for (const FileEntry* file = job.catalogue.fileHead; file != nullptr; file = NextFile(file)) {
    if (IsLaterName(*file)) {
      places.push_back(std::string("after ") + FirstNameOf(job.catalogue.links, *file).name);
      continue;
    }
    std::string followers;
    for (const FileEntry* later : LaterNamesOf(job.catalogue.links, *file)) {
      followers += std::string(" ") + later->name;
    }
    places.push_back(HasLaterNames(*file) ? "first of" + followers : "");
  }
  FreeJob(&job);
  return places;
}

TEST(GroupLinkedNames, GroupsTheNamesOfOneFileInListOrder) {
  const std::vector<Name> names = {
      {"a", 1, 5},       {"b", 1, 6},       {"c", 1, 5}, {"d", 2, 5},  // another device
      {"e", 1, 5, true},                                               // left out as too large
      {"f", 0, 0},       {"g", 0, 0},                                  // identity unknown
      {"h", 1, 6},       {"x", 1, 9, true}, {"y", 1, 9}, {"z", 1, 9}, {"w", 1, 5}};
  EXPECT_EQ(Grouped(names, FileSystem::kNone),
            (std::vector<std::string>{"first of c w", "first of h", "after a", "", "", "", "",
                                      "after b", "", "first of z", "after y", "after a"}));
  EXPECT_EQ(Grouped(names, FileSystem::kIso), Grouped(names, FileSystem::kNone));
  // FAT32 holds no links: every name is a file of its own.
  EXPECT_EQ(Grouped(names, FileSystem::kFat32), std::vector<std::string>(names.size()));
}

// Names are first sorted out by a digest of their identity; two files with the same digest are
// still two files.
TEST(GroupLinkedNames, TellsFilesApartWhoseDigestsAreTheSame) {
  EXPECT_EQ(Grouped({{"p", 1, 607336385015}, {"q", 1, 760003256908}, {"r", 1, 607336385015}},
                    FileSystem::kNone),
            (std::vector<std::string>{"first of r", "", "after p"}));
}

// A file of one name listed where it lies is found again only through a link followed to it;
// two such names of one identity (a folder mounted twice) stay two files.
TEST(GroupLinkedNames, FindsAFileOfOneNameThroughALinkToIt) {
  EXPECT_EQ(Grouped({{"a", 1, 5, false, true},
                     {"b", 1, 7, false, true},
                     {"c", 1, 5},
                     {"d", 1, 7, false, true},
                     {"e", 1, 8, false, true},
                     {"f", 1, 8},
                     {"g", 1, 8, false, true}},
                    FileSystem::kNone),
            (std::vector<std::string>{"first of c", "", "after a", "", "first of f g", "after e",
                                      "after e"}));
}

}  // namespace
