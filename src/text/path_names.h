// The names of a full path as a unit mirrors it: the drive left out, and empty names (a
// doubled separator) counting for nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where each name of a full path ends.
std::vector<std::size_t> NameEnds(const std::string& path);

// The name that ends at ends[index].
std::string_view NameAt(const std::string& path, const std::vector<std::size_t>& ends,
                        std::size_t index);

// The number of UTF-16 code units of a UTF-8 name, as Joliet and FAT's long names count it.
std::uint32_t Utf16Length(std::string_view name);

// A folder and a name joined with one separator.
std::string JoinPath(const std::string& folder, std::string_view name);
