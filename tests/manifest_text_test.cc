/*
 * Tests the text forms of the manifest. Checksum lines are written as GNU sha256sum writes them
 * and parsed back, including escaped names and forms that other tools write. Further cases cover
 * which relative paths stay below a folder, which names count as manifest names, and the
 * catalogue's records and header with UTC times. Each table test runs every case and tags any
 * failure with that case's label or input.
 */
#include "text/manifest_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Bytes count up from 1 in steps of 8 (byte 0 is 1, byte 31 is 249), so each byte differs and a
// swapped byte shows.
platform::Sha256Digest Counting() {
  platform::Sha256Digest digest;
  for (std::size_t i = 0; i < digest.bytes.size(); ++i) {
    digest.bytes[i] = static_cast<std::uint8_t>(i * 8 + 1);
  }
  return digest;
}

const std::string kCountingHex = "0109111921293139414951596169717981899199a1a9b1b9c1c9d1d9e1e9f1f9";

// The checks include a round trip through parsing. A leading backslash marks a line whose path
// holds a backslash, line feed or carriage return, each then escaped; a space, a tab or UTF-8
// stays as it is.
TEST(ChecksumLine, IsWhatGnuSha256sumWritesAndReadsBack) {
  const struct {
    const char* what;
    std::string path;
    std::string line;
  } cases[] = {
      {"plain", "home/me/a.txt", kCountingHex + "  home/me/a.txt\n"},
      {"a space, a tab and UTF-8", "a b\tc/Z\xc3\xbcrich",
       kCountingHex + "  a b\tc/Z\xc3\xbcrich\n"},
      {"a backslash", "back\\slash", "\\" + kCountingHex + "  back\\\\slash\n"},
      {"a line feed", "new\nline", "\\" + kCountingHex + "  new\\nline\n"},
      {"a carriage return at the end", "cr\r", "\\" + kCountingHex + "  cr\\r\n"},
  };
  for (const auto& c : cases) {
    std::string line;
    AppendChecksumLine(Counting(), c.path, &line);
    EXPECT_EQ(line, c.line) << c.what;
    // The predicted length must equal the bytes written, escapes and newline included: the plain
    // case is 64 + 2 + 13 + 1 = 80.
    EXPECT_EQ(ChecksumLineLength(c.path), line.size()) << c.what;
    platform::Sha256Digest digest;
    std::string path;
    // The parser is given the line without its trailing "\n".
    ASSERT_TRUE(
        ParseChecksumLine(std::string_view(line).substr(0, line.size() - 1), &digest, &path))
        << c.what;
    EXPECT_EQ(path, c.path) << c.what;
    EXPECT_EQ(digest, Counting()) << c.what;
  }
}

// Accepted are uppercase hex, the "*" binary marker, and raw backslashes when the line has no
// leading backslash. Refused are an empty path, a single space, 63 digits, a non-hex digit, a bad
// or trailing escape, the tagged "SHA256 (a) =" form and an empty line.
TEST(ChecksumLine, ReadsOtherToolsFormsAndRefusesTheRest) {
  std::string upper = kCountingHex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const struct {
    std::string line;
    bool read;
    std::string path;
  } cases[] = {
      {upper + "  a", true, "a"},
      {kCountingHex + " *binary mode", true, "binary mode"},
      {kCountingHex + "  unescaped\\name", true, "unescaped\\name"},
      {kCountingHex + "  ", false, ""},
      {kCountingHex + " a", false, ""},
      {kCountingHex.substr(1) + "  a", false, ""},
      {"g" + kCountingHex.substr(1) + "  a", false, ""},
      {"\\" + kCountingHex + "  bad\\tescape", false, ""},
      {"\\" + kCountingHex + "  trailing\\", false, ""},
      {"SHA256 (a) = " + kCountingHex, false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    platform::Sha256Digest digest;
    std::string path;
    EXPECT_EQ(ParseChecksumLine(c.line, &digest, &path), c.read) << c.line;
    // The path is compared only when the line was read.
    if (c.read) {
      EXPECT_EQ(path, c.path) << c.line;
    }
  }
}

TEST(ChecksumLine, KnowsWhichPathsStayBelowTheFolder) {
  const struct {
    const char* path;
    bool below;
  } cases[] = {
      {"a", true},      {"a/b/c.txt", true},    {".hidden/x", true}, {"a..b", true},
      {"", false},      {"/etc/passwd", false}, {"../x", false},     {"a/../../x", false},
      {"a/./b", false}, {"a//b", false},        {"a/", false},       {".", false},
  };
  // "a..b" passes because only whole parts equal to "." or ".." count.
  for (const auto& c : cases) EXPECT_EQ(IsPathBelow(c.path), c.below) << c.path;
}

// The match ignores case but takes whole names only.
TEST(ManifestNames, AreTakenWithoutRegardToCase) {
  EXPECT_TRUE(IsManifestName("SHA256SUMS"));
  EXPECT_TRUE(IsManifestName("sha256sums"));
  EXPECT_TRUE(IsManifestName("Catalogue.TSV"));
  EXPECT_FALSE(IsManifestName("SHA256SUMS.txt"));
  EXPECT_FALSE(IsManifestName("CATALOGUE"));
}

// Units are written from 1, fractions of a second only as far as needed (.5, .0000001), and a
// second before 1970 as 23:59:59.
TEST(CatalogueRecord, IsThePlanFilesRecordWithTheTimeInUtc) {
  const struct {
    int unit;
    std::uint64_t size;
    std::string path;
    platform::FileTime modified;
    std::string record;
  } cases[] = {
      {0, 6000, "home/me/a.txt", {1100000000, 0}, "1\t6000\thome/me/a.txt\t2004-11-09T11:33:20Z\n"},
      {11,
       0,
       "tab\there/new\nline",
       {1700000000, 500000000},
       "12\t0\ttab\\there/new\\nline\t2023-11-14T22:13:20.5Z\n"},
      {499, 1, "back\\slash", {0, 100}, "500\t1\tback\\\\slash\t1970-01-01T00:00:00.0000001Z\n"},
      {1, 2, "old", {-1, 0}, "2\t2\told\t1969-12-31T23:59:59Z\n"},
  };
  for (const auto& c : cases) {
    std::string record;
    AppendCatalogueRecord(c.unit, c.size, c.path, c.modified, &record);
    EXPECT_EQ(record, c.record);
  }
  // The header escapes the tab in the quoted source path and drops the fraction of a second.
  EXPECT_EQ(CatalogueHeader(9, 4, "/tmp/s\tr c", {1700000000, 999}),
            "# Quorvel catalogue: 9 files in 4 units from \"/tmp/s\\tr c\", written "
            "2023-11-14T22:13:20Z; a line a file: unit, size, path, modified (UTC)\n");
}

}  // namespace
