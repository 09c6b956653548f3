/*
 * Prints the system's text for an error, indented, in parentheses.
 */
#include "text/reason.h"

#include <cstdio>

void PrintReason(platform::SystemError error) {
  std::printf("            (%s)\n", platform::ErrorText(error).c_str());
}
