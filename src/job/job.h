// The record of one run, held by stage: the settings the command line gave, the catalogue the
// scan built, and the plan fitting made. Each stage is handed the parts it reads and the part it
// fills; its own working state lives in the stage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

constexpr int MAX_UNITS = 500;
constexpr std::int32_t FIT_BEST = 0;
constexpr std::int32_t FIT_SEQUENTIAL = 1;
constexpr std::int32_t FIT_PACKED = 2;
constexpr std::int16_t UNIT_UNASSIGNED = -1;
constexpr std::int16_t UNIT_IGNORED = -2;

// The file system the units will be written as; its overhead counts against each unit.
enum class FileSystem : std::uint8_t { kNone, kIso, kFat32 };

// What the command line asked for. Read-only once the folders are resolved.
struct Settings {
  std::string source;
  std::string destination;  // empty for a scan-only run
  std::uint64_t unitSize = 0;
  std::uint64_t clusterSize = 0;  // 0 turns cluster rounding off
  bool clusterSizeGiven = false;  // -t was given; else the file system's own block counts
  FileSystem fileSystem = FileSystem::kNone;  // -f
  std::int32_t fitMode = FIT_SEQUENTIAL;      // FIT_SEQUENTIAL, FIT_BEST or FIT_PACKED
  std::int32_t keepDepth = 0;  // -k: folders this deep below the source stay whole; 0: off
  bool ignoreOversize = false;
  bool listUnits = false;            // -l: print the plan one line per unit
  std::string planPath;              // -l=FILE: where the plan is written; empty for none
  bool planRecordsEndInNul = false;  // -z: plan records end in NUL, paths unescaped
  bool resume = false;               // -r: finish the units of an earlier run of the same plan
  bool verify = false;               // -v: read every copy back and compare it with its source
  bool manifest = false;             // -m: SHA256SUMS and CATALOGUE.tsv at each unit's root
  bool check = false;                // -c: check the source folder against its SHA256SUMS
};

struct FolderEntry {
  std::string path;
  std::int32_t lastUnitMade = -1;  // unit index this folder was last created for, -1 for none
  bool throughLink = false;        // the scan reached it through a link, here or above
  FolderEntry* next = nullptr;
  FolderEntry* parent = nullptr;  // null for the source folder
  std::int32_t index = 0;         // its place in the folder list, from 0
  std::int32_t depth = 0;         // the number of names in its path, as a unit mirrors it
  std::uint32_t nameAt = 0;       // where its own name begins in `path`
};

struct FileEntry {
  // Only the name is kept, to keep a catalogue of millions of files small; the full path is
  // the folder's path, a separator and the name (FilePath). NUL-terminated, in the store.
  const char* name = nullptr;
  std::uint64_t size = 0;
  FolderEntry* folder = nullptr;
  // The file's inode, its last write and last change, when the scan saw it, checked again
  // before it is copied.
  std::uint64_t inode = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  std::int16_t unit = UNIT_UNASSIGNED;
  // No link was involved where the scan found it: none may be followed when it is copied.
  bool direct : 1 = false;
  // Its file has this name only (where the platform says so) and the scan reached it through no
  // link: no other name in the tree can lead to it, but a link followed to it.
  bool oneName : 1 = false;
  bool resumed : 1 = false;  // -r found its copy whole in its unit: it is not copied again
  // Where the scan reached one file by several names (hard links, or a link it followed to a
  // file it lists elsewhere too): 1 + the place of their group in Catalogue::links, with
  // kLaterName set on every name but the first in list order (job/links.h). 0 for a file of one
  // name.
  std::uint32_t link = 0;
  std::uint32_t checksumLine = 0;  // -m: the bytes of its line in its unit's SHA256SUMS
  // The file's device, as its place in Catalogue::devices: a tree spans few.
  std::uint32_t device = 0;
};

// The names of each file the scan reached by more than one, group by group, each group in list
// order: its first name is planned and copied as any file, the others follow it into its unit
// and become links of its copy. Empty with -f=fat32, which holds no links.
struct LinkGroups {
  std::vector<FileEntry*> names;
  std::vector<std::uint32_t> begin;  // group g holds names[begin[g]] up to names[begin[g + 1]]
};

// Memory for the names of the files, taken from large blocks: a catalogue of millions of files
// costs a few allocations instead of one per file, and is freed at once.
struct StoreBlock {
  StoreBlock* next = nullptr;
  char* bytes = nullptr;
  std::size_t used = 0;
  std::size_t capacity = 0;
};

// The file entries, in list order, in blocks of kFileBlockBytes aligned to their size: the entry
// after any entry is found from its address alone (NextFile), so that an entry holds no pointer
// to it. The entries begin kFileBlockHeader bytes into their block.
struct FileBlock {
  FileBlock* next = nullptr;
  std::uint32_t count = 0;
};
constexpr std::size_t kFileBlockBytes = std::size_t{1} << 22;
constexpr std::size_t kFileBlockHeader = 64;

// The source tree as the scan found it: both lists in scan order, and its counters. Fitting
// gives each file its unit; the writer marks the folders it made and the copies -r kept.
struct Catalogue {
  StoreBlock* store = nullptr;  // the block in use first
  FileBlock* firstFileBlock = nullptr;
  FileBlock* lastFileBlock = nullptr;
  FileEntry* fileHead = nullptr;  // the first file in list order; NextFile gives the others
  // The devices the files lie on, each once, in the order the scan met them.
  std::vector<std::uint64_t> devices;
  FolderEntry* folderHead = nullptr;
  FolderEntry* folderTail = nullptr;
  std::int32_t fileCount = 0;
  std::int32_t folderCount = 0;  // sub-folders only, not the source folder itself
  std::int32_t oversizeCount = 0;
  LinkGroups links;
  // -m: the bytes of CATALOGUE.tsv, which every unit holds; at least what it will take until the
  // plan is made, exact after.
  std::uint64_t catalogueBytes = 0;
};

// What fitting decided besides each file's unit.
struct Plan {
  std::uint16_t highestUnit = 0;
  // Bytes each unit takes on its medium: its files in whole clusters, and with a file system
  // (-f) everything its image or volume holds besides.
  std::array<std::uint64_t, MAX_UNITS> unitFill{};
  // Units holding a file of 4 GiB or more, which an ISO 9660 image stores in several extents.
  std::array<bool, MAX_UNITS> unitHasLargeFile{};
};

// What the run itself writes, which the scan leaves out wherever it lies in the source.
struct OwnFiles {
  platform::NewFile planFile;  // started while the command line is validated
  // -r found the plan file written by the run it finishes: it is compared, not written.
  bool planFileKept = false;
  platform::FileId destinationId;
};

struct Job {
  Settings settings;
  OwnFiles own;
  Catalogue catalogue;
  Plan plan;
};

// `size` bytes aligned to `alignment` from the catalogue's store; null when memory runs out.
void* StoreBytes(Catalogue* catalogue, std::size_t size, std::size_t alignment);

// The file after `file` in list order, or null after the last.
inline FileEntry* NextFile(const FileEntry* file) {
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(file);
  const FileBlock* block = reinterpret_cast<const FileBlock*>(at & ~(kFileBlockBytes - 1));
  FileEntry* first =
      reinterpret_cast<FileEntry*>(reinterpret_cast<std::uintptr_t>(block) + kFileBlockHeader);
  const std::size_t place = static_cast<std::size_t>(file - first) + 1;
  if (place < block->count) return first + place;
  return block->next == nullptr
             ? nullptr
             : reinterpret_cast<FileEntry*>(reinterpret_cast<std::uintptr_t>(block->next) +
                                            kFileBlockHeader);
}

// A new file entry after the last, or null when memory runs out.
FileEntry* NewFileEntry(Catalogue* catalogue);

// Releases every folder entry and then the store of the file entries. The list pointers are
// left as they are; the caller releases the Job right after.
void FreeJob(Job* job);
