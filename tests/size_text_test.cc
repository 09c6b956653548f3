/*
 * Table-driven tests that fix the behaviour of ParseSize, FormatCount and GroupThousands.
 * ParseSize reads a decimal number, with optional leading blanks, sign and e- or d-exponent, then
 * an optional binary suffix or media name, where one leading '=' is allowed. It keeps what it has
 * read once an unknown character follows. Results are truncated toward zero and clamped to the
 * int64 range. FormatCount and GroupThousands put a comma before each group of three digits.
 */
#include "text/size_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct SizeCase {
  const char* text;
  std::int64_t expected;
};

TEST(ParseSize, ReadsNumbersSuffixesAndMediaNames) {
  // "0.9kb" gives 921 because 0.9 × 1024 = 921.6 is truncated, and "-1.5" gives -1. A suffix
  // followed by stray letters, as in "4kx", is dropped entirely, and only kb-style suffixes may
  // follow a space.
  const SizeCase cases[] = {
      {"cd", 734003200},
      {"=cd", 734003200},
      {"CD", 734003200},
      {"Dvd", 4508876800},
      {"=dvd", 4508876800},
      {"floppy", 1457152},
      {"FLOPPY", 1457152},
      {"cd74", 681984000},
      {"=CD80", 737280000},
      {"dvd5", 4700372992},
      {"dvd9", 8543666176},
      {"bd25", 25025314816},
      {"bd50", 50050629632},
      {"bd100", 100103356416},
      {"BD128", 128001769472},
      {"cd8", 0},
      {"==cd", 0},
      {"kb", 0},
      {"4kb", 4096},
      {"4 kb", 4096},
      {"=4KB", 4096},
      {"6MB", 6291456},
      {"6Mb", 6291456},
      {"650mb", 681574400},
      {"1gb", 1073741824},
      {"1.5gb", 1610612736},
      {"700mb", 734003200},
      {"4096", 4096},
      {"-5", -5},
      {"-1.5", -1},
      {"0.9kb", 921},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"4k", 4096},
      {"4m", 4194304},
      {"32k", 32768},
      {"2KiB", 2048},
      {"700MiB", 734003200},
      {"1G", 1073741824},
      {"1gib", 1073741824},
      {"1.5M", 1572864},
      {"4 k", 4},
      {"4kx", 4},
      {"4kibx", 4},
      {"4ki", 4},
      {"  \t 7", 7},
      {"+8", 8},
      {".5kb", 512},
      {"5.kb", 5120},
      {".", 0},
      {"-", 0},
  };
  // The streamed text names the failing input, since the table alone would not show which row
  // broke.
  for (const SizeCase& c : cases) EXPECT_EQ(ParseSize(c.text), c.expected) << '"' << c.text << '"';
}

// Hex, inf and nan read as 0, while e or d exponents apply. A bare "1e" keeps the mantissa 1.
TEST(ParseSize, ReadsOnlyDecimalNotation) {
  const SizeCase cases[] = {
      {"0x10", 0},   {"0x10kb", 0},   {"inf", 0},    {"-infinity", 0}, {"nan", 0},
      {"NAN(1)", 0}, {"1e3", 1000},   {"1E3", 1000}, {"1d3", 1000},    {"1D3", 1000},
      {"2e+2", 200}, {"5e-1kb", 512}, {"1e", 1},     {"1e+", 1},       {"1dkb", 1024},
      {"1.5e1", 15}, {"1x3", 1},      {"0x1p4", 0},
  };
  for (const SizeCase& c : cases) EXPECT_EQ(ParseSize(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ParseSize, TellsWhetherTheTextHeldANumber) {
  const struct {
    const char* text;
    bool hasNumber;
  } cases[] = {
      {"", false},      {"=", false}, {"abc", false}, {"kb", false}, {"-", false},
      {".", false},     {"0", true},  {"=0", true},   {"-1", true},  {"cd", true},
      {"floppy", true}, {".5", true}, {"4kb", true},
  };
  for (const auto& c : cases) {
    // Starting from the opposite value proves that ParseSize writes the flag rather than leaving
    // it untouched.
    bool hasNumber = !c.hasNumber;
    ParseSize(c.text, &hasNumber);
    EXPECT_EQ(hasNumber, c.hasNumber) << '"' << c.text << '"';
  }
}

// 8589934592 gb is 2^33 × 2^30 = 2^63, one past INT64_MAX, so it clamps.
TEST(ParseSize, SaturatesBeyondTheSignedRange) {
  const SizeCase cases[] = {
      {"1e30", INT64_MAX},           {"-1e30", INT64_MIN},
      {"1e400", INT64_MAX},          {"9223372036854775807", INT64_MAX},
      {"9e18", 9000000000000000000}, {"8589934592gb", INT64_MAX},
      {"-8589934592gb", INT64_MIN},
  };
  for (const SizeCase& c : cases) EXPECT_EQ(ParseSize(c.text), c.expected) << '"' << c.text << '"';
}

// The INT64_MIN row checks the one value whose magnitude does not fit in int64.
TEST(FormatCount, GroupsThousands) {
  const struct {
    std::int64_t value;
    const char* expected;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {-999, "-999"},
      {-1000, "-1,000"},
      {123456, "123,456"},
      {1234567, "1,234,567"},
      {-1234567, "-1,234,567"},
      {734003200, "734,003,200"},
      {INT64_MAX, "9,223,372,036,854,775,807"},
      {INT64_MIN, "-9,223,372,036,854,775,808"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatCount(c.value), c.expected);
}

// An empty string and a lone minus sign must come back unchanged.
TEST(GroupThousands, RewritesTextInPlace) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"", ""}, {"-", "-"}, {"100", "100"}, {"1000", "1,000"}, {"-123456", "-123,456"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    GroupThousands(&text);
    EXPECT_EQ(text, c.expected);
  }
}

}  // namespace
