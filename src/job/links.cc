/*
 * Link groups are kept as flat arrays. A name's `link` holds its group's index plus one, and
 * kLaterName marks every name except the first.
 */
#include "job/links.h"

namespace {

std::size_t GroupOf(const FileEntry& file) {
  // For example, a link of 2 | kLaterName gives group 1.
  return static_cast<std::size_t>((file.link & ~kLaterName) - 1);
}

}  // namespace

std::span<FileEntry* const> LaterNamesOf(const LinkGroups& links, const FileEntry& first) {
  if (!HasLaterNames(first)) return {};
  const std::size_t group = GroupOf(first);
  // The first name is skipped. With begin {0, 3, 5}, group 1's later names are names[4] alone.
  return std::span<FileEntry* const>(links.names)
      .subspan(links.begin[group] + 1, links.begin[group + 1] - links.begin[group] - 1);
}

const FileEntry& FirstNameOf(const LinkGroups& links, const FileEntry& later) {
  return *links.names[links.begin[GroupOf(later)]];
}

void AddLinkGroup(LinkGroups* links, std::span<FileEntry* const> names) {
  // Room first: running out of memory leaves no name marked for a group that isn't there.
  links->names.reserve(links->names.size() + names.size());
  links->begin.reserve(links->begin.size() + 2);
  // The leading 0 lets group g end at begin[g + 1].
  if (links->begin.empty()) links->begin.push_back(0);
  // This is the new group's index plus one, so the first group gets link 1.
  const auto link = static_cast<std::uint32_t>(links->begin.size());
  for (FileEntry* name : names) {
    name->link = name == names.front() ? link : (link | kLaterName);
    links->names.push_back(name);
  }
  links->begin.push_back(static_cast<std::uint32_t>(links->names.size()));
}
