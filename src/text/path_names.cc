/*
 * Splits a full path into its names by recording where each name ends, as absolute offsets.
 * Scanning starts past kMappedPrefixLength, and runs of separators are skipped. NameAt then slices
 * a name from those ends. Two helpers count a name's UTF-16 units and join a folder and a name.
 */
#include "text/path_names.h"

#include "platform/platform.h"

std::vector<std::size_t> NameEnds(const std::string& path) {
  std::vector<std::size_t> ends;
  // Separators are stepped over one by one, and at a name's first byte the loop jumps to its end,
  // so a doubled separator records no empty name.
  for (std::size_t at = platform::kMappedPrefixLength; at < path.size(); ++at) {
    if (path[at] == platform::kPathSeparator) continue;
    std::size_t end = path.find(platform::kPathSeparator, at);
    if (end == std::string::npos) end = path.size();
    ends.push_back(end);
    at = end;
  }
  return ends;
}

std::string_view NameAt(const std::string& path, const std::vector<std::size_t>& ends,
                        std::size_t index) {
  std::size_t start = index == 0 ? platform::kMappedPrefixLength : ends[index - 1];
  while (path[start] == platform::kPathSeparator) ++start;
  return std::string_view(path).substr(start, ends[index] - start);
}

std::uint32_t Utf16Length(std::string_view name) {
  std::uint32_t length = 0;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    // Only lead bytes are counted; a lead of 0xF0 or above stands for a surrogate pair.
    if ((c & 0xC0) != 0x80) length += c >= 0xF0 ? 2 : 1;  // a character beyond the BMP: two
  }
  return length;
}

std::string JoinPath(const std::string& folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path += folder;
  // A root ("/", "D:\") ends in its separator already.
  if (path.empty() || path.back() != platform::kPathSeparator) path += platform::kPathSeparator;
  path += name;
  return path;
}
