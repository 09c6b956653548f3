// The names of a file the scan reached by more than one: which of them is the first, and which
// follow it (see LinkGroups).
#pragma once

#include <cstdint>
#include <span>

#include "job/job.h"

// The mark on every name of a group but its first.
constexpr std::uint32_t kLaterName = std::uint32_t{1} << 31;

// True for a name whose file has an earlier name in list order: it goes where that one goes and
// is written as a link of its copy, at no cost of data.
inline bool IsLaterName(const FileEntry& file) {
  return (file.link & kLaterName) != 0;
}

// True for the first name of a file that has more.
inline bool HasLaterNames(const FileEntry& file) {
  return file.link != 0 && !IsLaterName(file);
}

// The names that follow `first`; none where it is not the first of a group.
std::span<FileEntry* const> LaterNamesOf(const LinkGroups& links, const FileEntry& first);

// The first name of the group `later` belongs to.
const FileEntry& FirstNameOf(const LinkGroups& links, const FileEntry& later);

// Makes a group of `names` (two or more, in list order) and marks each of them.
void AddLinkGroup(LinkGroups* links, std::span<FileEntry* const> names);
