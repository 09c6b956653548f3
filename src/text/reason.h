// The line that follows every failure of a system call: the system's own description of it.
#pragma once

#include "platform/platform.h"

// Prints "            (REASON)" on a line of its own.
void PrintReason(platform::SystemError error);
