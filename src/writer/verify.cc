#include "writer/verify.h"

#include <algorithm>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "job/entries.h"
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
        [[fallthrough]];
      case platform::ReadStatus::kNotAFile:
        report::Tell(report::Event::kDiffersAfterWriting, path);
        return RESULT_VERIFY_MISMATCH;
      case platform::ReadStatus::kOutOfMemory:
        return RESULT_OUT_OF_MEMORY;
      default:
        report::TellFailure(report::Event::kNotVerified, path, error);
        return RESULT_NOT_VERIFIED;
    }
  }
  return RESULT_NONE;
}

}  // namespace

ResultCode VerifyUnit(int unit, std::span<FileEntry* const> files, std::int32_t fileCount,
                      UnitCursor* cursor, std::int64_t* verified,
                      std::span<const platform::Sha256Digest> digests,
                      const RunCatalogue* catalogue) {
  const bool byDigest = catalogue != nullptr;
  std::vector<std::uint64_t> sizes(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) sizes[i] = files[i]->size;
  // With -m the sources are not read.
  ReadAhead readAhead(sizes, [&](std::size_t index, std::uint64_t length) {
    const std::string source = FilePath(*files[index]);
    const std::string copy = PlaceInUnit(cursor->unitPath, source);
    return byDigest ? platform::StartReading(copy, length, true)
                    : platform::StartReadBack(source, copy, length);
  });
  for (std::size_t at = 0; at < files.size(); ++at) {
    readAhead.Reached(at);
    const FileEntry* file = files[at];
    report::TellCounts(report::Event::kVerifying, unit, *verified + 1, fileCount);
    if (cursor->folder != file->folder) {
      if (MoveTo(cursor, file->folder->path, platform::CreateMode::kNone, nullptr) != 0) {
        return RESULT_COPY_FAILED;
      }
      cursor->folder = file->folder;
    }
    const std::string source = FilePath(*file);
    platform::SystemError error = 0;
    const platform::VerifyStatus status =
        byDigest ? VerifyByDigest(CursorFolder(*cursor), file->name, readAhead.Dropped(at),
                                  digests[at], &error)
                 : platform::VerifyCopy(source, CursorFolder(*cursor), file->name,
                                        readAhead.Dropped(at), &error);
    switch (status) {
      case platform::VerifyStatus::kSame:
        break;
      case platform::VerifyStatus::kOutOfMemory:
        return RESULT_OUT_OF_MEMORY;
      case platform::VerifyStatus::kDiffers:
        report::Tell(report::Event::kDiffersAfterWriting, PlaceInUnit(cursor->unitPath, source));
        return RESULT_VERIFY_MISMATCH;
      case platform::VerifyStatus::kFailed:
        report::TellFailure(report::Event::kNotVerified, PlaceInUnit(cursor->unitPath, source),
                            error);
        return RESULT_NOT_VERIFIED;
    }
    ++*verified;
  }
  return byDigest ? VerifyManifest(*cursor, files, digests, *catalogue) : RESULT_NONE;
}
