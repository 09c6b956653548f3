// The result of every stage.
#pragma once

#include <cstdint>

// Signed 32-bit result of every stage; 0 is success.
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
  RESULT_CODE_COUNT = 10,
};
