#include "writer/verify.h"

#include <cstdio>

#include "catalogue/scan.h"
#include "platform/platform.h"
#include "text/escape.h"
#include "text/reason.h"
#include "text/size_text.h"
#include "writer/copy_units.h"

ResultCode VerifyUnit(Job* job, const UnitOrder& order, UnitCursor* cursor,
                      std::int64_t* verified) {
  static const bool flushAtOnce = platform::StdoutIsTerminal();
  const int unit = job->currentUnit;
  for (const FileEntry* file : FilesOfUnit(order, unit)) {
    std::printf("Verifying unit %s, file %s of %s\r", FormatCount(unit + 1).c_str(),
                FormatCount(*verified + 1).c_str(), FormatCount(job->fileCount).c_str());
    if (flushAtOnce) std::fflush(stdout);
    if (cursor->folder != file->folder) {
      if (MoveTo(cursor, file->folder->path, platform::CreateMode::kNone, nullptr) != 0) {
        return RESULT_COPY_FAILED;
      }
      cursor->folder = file->folder;
    }
    const std::string source = FilePath(*file);
    platform::SystemError error = 0;
    switch (platform::VerifyCopy(source, CursorFolder(*cursor), file->name, &error)) {
      case platform::VerifyStatus::kSame:
        break;
      case platform::VerifyStatus::kOutOfMemory:
        return RESULT_OUT_OF_MEMORY;
      case platform::VerifyStatus::kDiffers:
        std::printf("\"%s\" differs from its source after writing\n",
                    Shown(UnitPath(*job, unit, source)).c_str());
        return RESULT_COPY_FAILED;
      case platform::VerifyStatus::kFailed:
        std::printf("\nCouldn't verify \"%s\"\n", Shown(UnitPath(*job, unit, source)).c_str());
        PrintReason(error);
        return RESULT_COPY_FAILED;
    }
    ++*verified;
  }
  return RESULT_NONE;
}
