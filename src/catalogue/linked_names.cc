#include "catalogue/linked_names.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "job/links.h"

namespace {

// A file's identity and its place among the names that may share it: sorted, the names of one
// file lie side by side, in list order.
struct Identity {
  std::uint64_t inode;
  std::uint32_t device;  // its place among the catalogue's devices
  std::uint32_t place;

  bool operator<(const Identity& other) const {
    if (inode != other.inode) return inode < other.inode;
    if (device != other.device) return device < other.device;
    return place < other.place;
  }
  bool SameFile(const Identity& other) const {
    return inode == other.inode && device == other.device;
  }
};

// A file whose identity could not be learnt is a file of its own.
bool MayShare(const Catalogue& catalogue, const FileEntry& file) {
  return file.unit != UNIT_IGNORED && (catalogue.devices[file.device] != 0 || file.inode != 0);
}

// A file found by one of several names, or through a link: only such a name can share its file
// with another. A file of one name reached through no link shares it only with such a name.
bool MayHaveOtherNames(const FileEntry& file) {
  return !file.oneName || !file.direct;
}

// A file's identity in 32 bits: two files rarely share one, and where they do they are told apart
// by the whole identity. The device is told by its place among the catalogue's devices.
std::uint32_t Digest(const FileEntry& file) {
  const std::uint64_t mixed =
      file.inode * 0x9E3779B97F4A7C15u ^ (std::uint64_t{file.device} + 1) * 0xC2B2AE3D27D4EB4Fu;
  return static_cast<std::uint32_t>(mixed >> 32);
}

// Sorted 16 bits at a time, in two passes: the run waits for this once the scan is done, and
// comparing a million digests would take several times as long.
void SortDigests(std::vector<std::uint32_t>* digests) {
  std::vector<std::uint32_t> spare(digests->size());
  std::vector<std::uint32_t> starts(std::size_t{1} << 16);
  for (unsigned shift = 0; shift < 32; shift += 16) {
    std::fill(starts.begin(), starts.end(), 0u);
    for (const std::uint32_t digest : *digests) ++starts[(digest >> shift) & 0xFFFFu];
    std::uint32_t at = 0;
    for (std::uint32_t& start : starts) at += std::exchange(start, at);
    for (const std::uint32_t digest : *digests)
      spare[starts[(digest >> shift) & 0xFFFFu]++] = digest;
    digests->swap(spare);
  }
}

// Keeps one of each digest that `digests`, sorted, holds more than once.
void KeepRepeated(std::vector<std::uint32_t>* digests) {
  std::size_t kept = 0;
  for (std::size_t i = 1; i < digests->size(); ++i) {
    const std::uint32_t digest = (*digests)[i];
    if (digest == (*digests)[i - 1] && (kept == 0 || (*digests)[kept - 1] != digest)) {
      (*digests)[kept++] = digest;
    }
  }
  digests->resize(kept);
  digests->shrink_to_fit();
}

// The digests that more than one name has, sorted; only the names of these are looked at more
// closely. Only the names that may have others are counted, and the other names only where
// they meet one of those: most trees have no such name, and a catalogue of millions of files
// then costs nothing more here.
std::vector<std::uint32_t> SharedDigests(const Catalogue& catalogue) {
  std::vector<std::uint32_t> digests;
  for (const FileEntry* file = catalogue.fileHead; file != nullptr; file = NextFile(file)) {
    if (MayShare(catalogue, *file) && MayHaveOtherNames(*file)) digests.push_back(Digest(*file));
  }
  if (digests.empty()) return digests;
  SortDigests(&digests);
  const std::size_t others = digests.size();
  for (const FileEntry* file = catalogue.fileHead; file != nullptr; file = NextFile(file)) {
    if (!MayShare(catalogue, *file) || MayHaveOtherNames(*file)) continue;
    const std::uint32_t digest = Digest(*file);
    if (std::binary_search(digests.begin(), digests.begin() + static_cast<std::ptrdiff_t>(others),
                           digest)) {
      digests.push_back(digest);
    }
  }
  if (digests.size() > others) SortDigests(&digests);
  KeepRepeated(&digests);
  return digests;
}

void Group(Catalogue* catalogue) {
  const std::vector<std::uint32_t> shared = SharedDigests(*catalogue);
  if (shared.empty()) return;
  std::vector<FileEntry*> files;
  std::vector<Identity> identities;
  for (FileEntry* file = catalogue->fileHead; file != nullptr; file = NextFile(file)) {
    if (!MayShare(*catalogue, *file) ||
        !std::binary_search(shared.begin(), shared.end(), Digest(*file))) {
      continue;
    }
    identities.push_back({file->inode, file->device, static_cast<std::uint32_t>(files.size())});
    files.push_back(file);
  }
  std::sort(identities.begin(), identities.end());
  std::vector<FileEntry*> names;
  for (std::size_t at = 0; at < identities.size();) {
    std::size_t end = at + 1;
    while (end < identities.size() && identities[end].SameFile(identities[at])) ++end;
    names.clear();
    bool linked = false;
    for (std::size_t i = at; i < end; ++i) {
      names.push_back(files[identities[i].place]);
      linked = linked || MayHaveOtherNames(*names.back());
    }
    // Files of one name each reached through no link that meet (a folder mounted twice in the
    // tree) stay apart, however their digests fell.
    if (names.size() > 1 && linked) AddLinkGroup(&catalogue->links, names);
    at = end;
  }
}

}  // namespace

ResultCode GroupLinkedNames(const Settings& settings, Catalogue* catalogue) {
  if (settings.fileSystem == FileSystem::kFat32) return RESULT_NONE;
  try {
    Group(catalogue);
  } catch (const std::bad_alloc&) {
    return RESULT_OUT_OF_MEMORY;
  }
  return RESULT_NONE;
}
