// Building the catalogue's entries, and the full path of each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "job/job.h"

// Appends a new folder entry below `parent` (null for the source folder); returns null when it
// can't be allocated.
FolderEntry* AddFolder(Catalogue* catalogue, const std::string& path, FolderEntry* parent);

// Appends a new, unplaced file entry named `name` in `folder`; returns null when it can't be
// allocated.
FileEntry* AddFile(Catalogue* catalogue, FolderEntry* folder, std::string_view name,
                   std::uint64_t size);

// Keeps the identity the scan saw of `file`; false when memory runs out.
bool SetScannedId(Catalogue* catalogue, FileEntry* file, const platform::FileId& id);

// The identity the scan saw of `file`, to be checked again before it is copied.
platform::FileId ScannedId(const Catalogue& catalogue, const FileEntry& file);

// The full path of a catalogued file.
std::string FilePath(const FileEntry& file);

// A file's path as its unit holds it, from the unit's root, with '/' between the names (the
// form of a unit's manifest, the same on every platform): "home/me/a.txt" for "/home/me/a.txt",
// "Users/me/a.txt" for "C:\Users\me\a.txt".
std::string UnitRelativePath(const FileEntry& file);
