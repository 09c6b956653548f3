#include "check/folder_contents.h"

#include <new>
#include <string_view>
#include <unordered_set>

#include "report/report.h"
#include "text/manifest_text.h"

namespace {

// A path that names something below the folder on this platform too: where a backslash or a
// colon can't be in a name, one would lead elsewhere.
bool StaysBelow(const std::string& path) {
  if (!IsPathBelow(path)) return false;
  return platform::kBackslashInNames || path.find_first_of("\\:") == std::string::npos;
}

// Says what is wrong with line `number` and ends the reading.
ResultCode BadLine(report::Event why, const std::string& manifest, std::size_t number) {
  report::Report said;
  said.event = why;
  said.path = manifest;
  said.numbers[0] = static_cast<std::int64_t>(number);
  report::Tell(said);
  return RESULT_CHECK_NO_MANIFEST;
}

void Walk(const platform::Folder& folder, const std::string& below, Present* present) {
  std::vector<platform::FolderEntryState> entries;
  platform::SystemError error = 0;
  if (!platform::ReadFolder(folder, &entries, &error)) return;
  for (const platform::FolderEntryState& entry : entries) {
    if (below.empty() && entry.state.kind == platform::EntryKind::kFile &&
        (entry.name == kChecksumsName || entry.name == kCatalogueName)) {
      continue;
    }
    if (platform::IsSystemEntry(folder, entry.name)) continue;
    const std::string path = below.empty() ? entry.name : below + '/' + entry.name;
    if (entry.state.kind == platform::EntryKind::kFolder) {
      platform::Folder child;
      if (platform::OpenFolderIn(folder, entry.name, platform::CreateMode::kNone, &child, &error) ==
          platform::OpenStatus::kOpened) {
        Walk(child, path, present);
        platform::CloseFolder(&child);
      }
      continue;
    }
    const bool file = entry.state.kind == platform::EntryKind::kFile;
    present->emplace(path, file ? static_cast<std::int64_t>(entry.state.size) : -1);
  }
}

}  // namespace

std::string ShownPath(const std::string& folder, const std::string& path) {
  std::string shown = folder;
  // A root ("/", "E:\") ends in its separator already.
  if (shown.empty() || shown.back() != platform::kPathSeparator) shown += platform::kPathSeparator;
  for (const char c : path) shown += c == '/' ? platform::kPathSeparator : c;
  return shown;
}

ResultCode ReadListedFiles(const platform::Folder& folder, std::vector<ListedFile>* listed) {
  const std::string manifest = ShownPath(folder.path, std::string(kChecksumsName));
  std::string text;
  platform::SystemError error = 0;
  switch (platform::ReadFileIn(folder, std::string(kChecksumsName), true, &text, &error)) {
    case platform::ReadStatus::kRead:
      break;
    case platform::ReadStatus::kOutOfMemory:
      return RESULT_OUT_OF_MEMORY;
    case platform::ReadStatus::kMissing:
    case platform::ReadStatus::kNotAFile:
      report::Tell(report::Event::kNoManifest, folder.path);
      return RESULT_CHECK_NO_MANIFEST;
    case platform::ReadStatus::kFailed:
      report::TellFailure(report::Event::kManifestNotRead, manifest, error);
      return RESULT_CHECK_NO_MANIFEST;
  }
  std::unordered_set<std::string_view> seen;
  listed->clear();
  std::size_t number = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(at, end - at);
    at = end + 1;
    ++number;
    // A manifest that went through a Windows editor ends its lines with a carriage return.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ListedFile file;
    if (!ParseChecksumLine(line, &file.digest, &file.path)) {
      return BadLine(report::Event::kBadChecksumLine, manifest, number);
    }
    if (!StaysBelow(file.path)) return BadLine(report::Event::kPathOutsideFolder, manifest, number);
    listed->push_back(std::move(file));
  }
  // Paths are kept where they are from here on: the set looks at them in place.
  for (std::size_t i = 0; i < listed->size(); ++i) {
    if (!seen.insert((*listed)[i].path).second) {
      return BadLine(report::Event::kPathListedTwice, manifest, i + 1);
    }
  }
  return RESULT_NONE;
}

void ListPresent(const platform::Folder& folder, Present* present) {
  present->clear();
  Walk(folder, "", present);
}
