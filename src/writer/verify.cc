/*
 * Reads back each copy of a unit and checks it, file by file in list order. VerifyUnit moves a
 * UnitCursor to each file's folder, lets a ReadAhead start reads beyond the file it has reached,
 * and checks each copy against its source or, with -m, against the digest taken while copying. A
 * later name whose first name was checked earlier in the unit is checked only as a link to that
 * copy. With -m the unit's SHA256SUMS and CATALOGUE.tsv are compared last, and the first failure
 * ends the unit.
 */
#include "writer/verify.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "job/entries.h"
#include "job/links.h"
#include "platform/platform.h"
#include "report/report.h"
#include "text/manifest_text.h"
#include "text/path_names.h"
#include "writer/read_ahead.h"

namespace {

// The copy `name` in `folder` read back from its device and hashed, against `digest`.
platform::VerifyStatus VerifyByDigest(const platform::Folder& folder, const std::string& name,
                                      bool dropped, const platform::Sha256Digest& digest,
                                      platform::SystemError* error) {
  platform::Sha256Digest read;
  switch (platform::HashFileIn(folder, name, !dropped, &read, nullptr, error)) {
    case platform::ReadStatus::kRead:
      // The copy is the same only when its hash equals the digest exactly; something that isn't a
      // file counts as differing.
      return read == digest ? platform::VerifyStatus::kSame : platform::VerifyStatus::kDiffers;
    case platform::ReadStatus::kOutOfMemory:
      return platform::VerifyStatus::kOutOfMemory;
    case platform::ReadStatus::kNotAFile:
      return platform::VerifyStatus::kDiffers;
    default:
      return platform::VerifyStatus::kFailed;
  }
}

// The unit's SHA256SUMS and CATALOGUE.tsv read back from the device, against what was written.
ResultCode VerifyManifest(const UnitCursor& cursor, std::span<FileEntry* const> files,
                          std::span<const platform::Sha256Digest> digests,
                          const RunCatalogue& catalogue) {
  // Rebuilt from the same files, digests and catalogue, in the form WriteUnitManifest writes them.
  const std::string written[] = {ChecksumsText(files, digests),
                                 catalogue.header + catalogue.records};
  const std::string_view names[] = {kChecksumsName, kCatalogueName};
  for (int i = 0; i < 2; ++i) {
    const std::string path = JoinPath(cursor.unitPath, names[i]);
    std::string read;
    platform::SystemError error = 0;
    switch (platform::ReadFileIn(cursor.unit, std::string(names[i]), true, &read, &error)) {
      case platform::ReadStatus::kRead:
        if (read == written[i]) continue;
        // Content that reads back different is reported as a mismatch, like something under the
        // name that isn't a file.
        [[fallthrough]];
      case platform::ReadStatus::kNotAFile:
        report::EndProgressLine();
        report::Tell(report::Event::kDiffersAfterWriting, path);
        return RESULT_VERIFY_MISMATCH;
      case platform::ReadStatus::kOutOfMemory:
        return RESULT_OUT_OF_MEMORY;
      default:
        report::EndProgressLine();
        report::TellFailure(report::Event::kNotVerified, path, error);
        return RESULT_NOT_VERIFIED;
    }
  }
  return RESULT_NONE;
}

// Checks that a later name of a file is a link of its first name's copy: the same file, which
// was read back as that one.
ResultCode VerifyLink(const UnitCursor& cursor, const FileEntry& file, const FileEntry& first,
                      const platform::FileId& firstCopy) {
  const std::string place = PlaceInUnit(cursor.unitPath, FilePath(file));
  platform::FileId id;
  platform::SystemError error = 0;
  // The later name's copy is looked up by name in the folder the cursor stands in, which must be
  // that file's folder.
  if (!platform::IdentityOf(CursorFolder(cursor), file.name, &id, &error)) {
    report::EndProgressLine();
    report::TellFailure(report::Event::kNotVerified, place, error);
    return RESULT_NOT_VERIFIED;
  }
  // Same identity means the later name links to a copy already read back, so its bytes need no
  // reading.
  if (platform::SameFile(id, firstCopy)) return RESULT_NONE;
  report::EndProgressLine();
  report::Tell(report::Event::kNotALink, place, PlaceInUnit(cursor.unitPath, FilePath(first)));
  return RESULT_VERIFY_MISMATCH;
}

// Reads a copy back and compares it with its source, or with `digest` where one is given (-m).
ResultCode VerifyCopyOf(const UnitCursor& cursor, const FileEntry& file, bool dropped,
                        const platform::Sha256Digest* digest) {
  const std::string source = FilePath(file);
  platform::SystemError error = 0;
  // With -m the copy is hashed and compared with the digest; otherwise platform::VerifyCopy
  // compares it with its source.
  switch (digest != nullptr
              ? VerifyByDigest(CursorFolder(cursor), file.name, dropped, *digest, &error)
              : platform::VerifyCopy(source, CursorFolder(cursor), file.name, dropped, &error)) {
    case platform::VerifyStatus::kSame:
      return RESULT_NONE;
    case platform::VerifyStatus::kOutOfMemory:
      return RESULT_OUT_OF_MEMORY;
    case platform::VerifyStatus::kDiffers:
      report::EndProgressLine();
      report::Tell(report::Event::kDiffersAfterWriting, PlaceInUnit(cursor.unitPath, source));
      return RESULT_VERIFY_MISMATCH;
    case platform::VerifyStatus::kFailed:
      break;
  }
  report::EndProgressLine();
  report::TellFailure(report::Event::kNotVerified, PlaceInUnit(cursor.unitPath, source), error);
  return RESULT_NOT_VERIFIED;
}

}  // namespace

ResultCode VerifyUnit(int unit, std::span<FileEntry* const> files, const LinkGroups& links,
                      std::int32_t fileCount, UnitCursor* cursor, report::Meter* meter,
                      std::int64_t* verified, std::span<const platform::Sha256Digest> digests,
                      const RunCatalogue* catalogue) {
  // A catalogue is passed only with -m, and then `digests` holds one digest per file at the same
  // positions.
  const bool byDigest = catalogue != nullptr;
  // A later name of a file is checked as a link: it brings no bytes to read.
  const auto bytesOf = [](const FileEntry& file) { return IsLaterName(file) ? 0 : file.size; };
  std::vector<std::uint64_t> sizes(files.size());
  // Example: a 100-byte file, a later name of it and a 50-byte file give sizes 100, 0, 50 and a
  // due total of 150.
  for (std::size_t i = 0; i < files.size(); ++i) sizes[i] = bytesOf(*files[i]);
  meter->checkDue = 0;
  for (const std::uint64_t size : sizes) meter->checkDue += size;
  meter->checkDone = 0;
  meter->checkStarted = std::chrono::steady_clock::now();
  // With -m the sources are not read.
  ReadAhead readAhead(sizes, [&](std::size_t index, std::uint64_t length) {
    // Returning false starts no read for a later name; with -m only the copy is read ahead,
    // otherwise source and copy together.
    if (IsLaterName(*files[index])) return false;
    const std::string source = FilePath(*files[index]);
    const std::string copy = PlaceInUnit(cursor->unitPath, source);
    return byDigest ? platform::StartReading(copy, length, true)
                    : platform::StartReadBack(source, copy, length);
  });
  // The copies of the first names of files with more, by identity, as they were read back.
  std::unordered_map<const FileEntry*, platform::FileId> firstCopies;
  for (std::size_t at = 0; at < files.size(); ++at) {
    readAhead.Reached(at);
    const FileEntry* file = files[at];
    // *verified counts across the run, so the number shown is this file's place among fileCount.
    report::TellCounts(report::Event::kVerifying, unit, *verified + 1, fileCount);
    if (cursor->folder != file->folder) {
      // MoveTo has already reported the folder it could not reach; the cursor's folder is set only
      // after a move succeeds, so following files in the same folder reuse the open chain.
      if (MoveTo(cursor, file->folder->path, platform::CreateMode::kNone, nullptr) != 0) {
        return RESULT_COPY_FAILED;
      }
      cursor->folder = file->folder;
    }
    // Only a later name whose first name was checked earlier in this unit is found; any other,
    // including one whose first name is not in this list, is read back as a full copy.
    const auto first =
        IsLaterName(*file) ? firstCopies.find(&FirstNameOf(links, *file)) : firstCopies.end();
    ResultCode result = RESULT_NONE;
    if (first != firstCopies.end()) {
      result = VerifyLink(*cursor, *file, *first->first, first->second);
    } else {
      result =
          VerifyCopyOf(*cursor, *file, readAhead.Dropped(at), byDigest ? &digests[at] : nullptr);
    }
    // The identity is recorded only once the first name itself passed, so no later name is
    // accepted as a link to a copy that failed.
    if (result == RESULT_NONE && HasLaterNames(*file)) {
      platform::FileId id;
      platform::SystemError error = 0;
      if (!platform::IdentityOf(CursorFolder(*cursor), file->name, &id, &error)) {
        report::EndProgressLine();
        report::TellFailure(report::Event::kNotVerified,
                            PlaceInUnit(cursor->unitPath, FilePath(*file)), error);
        return RESULT_NOT_VERIFIED;
      }
      firstCopies.emplace(file, id);
    }
    if (result != RESULT_NONE) return result;
    meter->checkDone += bytesOf(*file);
    ++*verified;
  }
  // The manifest is compared only after every file has passed.
  return byDigest ? VerifyManifest(*cursor, files, digests, *catalogue) : RESULT_NONE;
}
