// What a checked folder should hold and what it holds: the files its SHA256SUMS lists, and
// every file and folder found below it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "job/result.h"
#include "platform/platform.h"

// A path below a folder as messages show it: the folder, one separator and the path, with this
// platform's separators.
std::string ShownPath(const std::string& folder, const std::string& path);

// A file the manifest lists: its path below the folder, with '/' between the names.
struct ListedFile {
  std::string path;
  platform::Sha256Digest digest;
};

// Reads the SHA256SUMS at the folder's root, from its device, and every line of it. Returns 0,
// 5, or 25 after saying that there is none, or which line is not one of a checksum file (or
// names a path out of the folder, or one listed before).
ResultCode ReadListedFiles(const platform::Folder& folder, std::vector<ListedFile>* listed);

// What the folder holds below it, by path ('/' between the names), no link followed: each
// file's size, and -1 for anything else that is not a folder (a link, a device). The manifest's
// own two files at its root, entries the system keeps for itself, and folders that can't be
// listed are left out: a file listed in one is told missing or unreadable when it is read.
using Present = std::unordered_map<std::string, std::int64_t>;
void ListPresent(const platform::Folder& folder, Present* present);
