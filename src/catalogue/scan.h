// The catalogue of the source tree: every file and folder in scan order, and the check of
// every file against the unit size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/job.h"

// Lists the source tree into the Job's lists and counters and marks the files larger than a
// unit. Returns 0, 4 (a folder can't be listed), 5 (out of memory) or 6 (a file too large,
// without ignoreOversize).
ResultCode ScanSource(Job* job);

// Lists one folder and, depth first, its sub-folders. Returns 0, 4 or 5.
ResultCode ScanFolder(Job* job, FolderEntry* folder);

// Appends a new folder entry below `parent` (null for the source folder); returns null when it
// can't be allocated.
FolderEntry* AddFolder(Job* job, const std::string& path, FolderEntry* parent);

// Where each name of a full path ends, as a unit mirrors the path: the drive is left out, and
// empty names (a doubled separator) count for nothing.
std::vector<std::size_t> NameEnds(const std::string& path);

// The name that ends at ends[index].
std::string_view NameAt(const std::string& path, const std::vector<std::size_t>& ends,
                        std::size_t index);

// The number of names in a full path, as a unit mirrors it.
std::int32_t PathDepth(const std::string& path);

// Appends a new, unplaced file entry named `name` in `folder`; returns null when it can't be
// allocated.
FileEntry* AddFile(Job* job, FolderEntry* folder, std::string_view name, std::uint64_t size);

// The full path of a catalogued file.
std::string FilePath(const FileEntry& file);
