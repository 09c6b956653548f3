// The result of every stage, and the exit status a run ends with.
#pragma once

#include <cstdint>

// Signed 32-bit result of every stage; 0 is success. Codes from 10 on name the causes of a
// failure to write the units that code 9 once stood for; they end the run with status 9.
using ResultCode = std::int32_t;

enum : ResultCode {
  RESULT_NONE = 0,
  RESULT_BAD_PARAMETER = 1,
  RESULT_BAD_SOURCE = 2,
  RESULT_BAD_DESTINATION = 3,
  RESULT_SCAN_ERROR = 4,
  RESULT_OUT_OF_MEMORY = 5,
  RESULT_FILE_TOO_LARGE = 6,
  RESULT_OUT_OF_UNITS = 7,
  RESULT_INTERNAL_ERROR = 8,
  RESULT_COPY_FAILED = 9,
  RESULT_NAME_COLLISIONS = 10,
  RESULT_UNITS_NOT_EMPTY = 11,
  RESULT_RESUME_CONFLICT = 12,
  RESULT_VERIFY_MISMATCH = 13,
  RESULT_NOT_VERIFIED = 14,
  RESULT_PLAN_NOT_WRITTEN = 15,
  RESULT_FLUSH_FAILED = 16,
  RESULT_OUTPUT_FAILED = 17,
  RESULT_PLAN_FILE_DIFFERS = 18,  // ends the run as a plan file that exists does: status 1
  RESULT_DESTINATION_BUSY = 19,
  RESULT_UNIT_NOT_OURS = 20,
  RESULT_UNHOLDABLE_NAMES = 21,
  RESULT_MANIFEST_NAME_TAKEN = 22,
  RESULT_MANIFEST_NOT_WRITTEN = 23,
  // The outcomes of a check (-c), each with a status of its own: 10, 11 and 12.
  RESULT_CHECK_DIFFERS = 24,
  RESULT_CHECK_UNREADABLE = 25,
  RESULT_CHECK_NO_MANIFEST = 26,
  RESULT_CODE_COUNT = 27,
};

// The exit statuses of a check that found a file changed, missing or added; that could not read
// a file; and that found no manifest to check against.
constexpr int kStatusCheckDiffers = 10;
constexpr int kStatusCheckUnreadable = 11;
constexpr int kStatusCheckNoManifest = 12;

// The exit status of a run that ended with `result`.
constexpr int ExitStatusOf(ResultCode result) {
  return result >= RESULT_CODE_COUNT || result < 0 ? RESULT_INTERNAL_ERROR
         : result == RESULT_PLAN_FILE_DIFFERS      ? 1
         : result == RESULT_CHECK_DIFFERS          ? kStatusCheckDiffers
         : result == RESULT_CHECK_UNREADABLE       ? kStatusCheckUnreadable
         : result == RESULT_CHECK_NO_MANIFEST      ? kStatusCheckNoManifest
         : result > RESULT_COPY_FAILED             ? RESULT_COPY_FAILED
                                                   : result;
}
