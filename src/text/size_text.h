// Size expressions in ("700mb", "dvd", "4kb") and comma-grouped numbers out.
#pragma once

#include <cstdint>
#include <string>

// Reads a size expression: one optional leading '=', then a medium name ("cd", "dvd",
// "floppy", and "cd74", "cd80", "dvd5", "dvd9", "bd25", "bd50", "bd100" and "bd128", exact to
// the sector) or a decimal number with an optional suffix for a power of 1,024: "kb", "mb" or
// "gb" at the end of the text, or "k", "kib", "m", "mib", "g" or "gib" right after the number.
// Never fails: text without a number gives 0, and a value beyond the signed 64-bit range
// gives the nearest limit.
std::int64_t ParseSize(const std::string& text);

// The same, telling in *hasNumber whether the text held a number or a medium name at all.
std::int64_t ParseSize(const std::string& text, bool* hasNumber);

// Inserts a comma between groups of three digits of a decimal number, keeping a leading '-'.
void GroupThousands(std::string* digits);

// The value in decimal with its thousands grouped, such as "-1,234,567".
std::string FormatCount(std::int64_t value);
