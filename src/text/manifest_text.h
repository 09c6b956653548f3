// The two files a unit holds at its root with -m, as text: SHA256SUMS in the format of GNU
// sha256sum, so that any computer can check the unit, and the lines of CATALOGUE.tsv, every file
// of the run in the plan file's escaped form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

inline constexpr std::string_view kChecksumsName = "SHA256SUMS";
inline constexpr std::string_view kCatalogueName = "CATALOGUE.tsv";

// True for a name a unit's manifest takes at its root, compared without regard to case, as a
// FAT or NTFS medium compares it.
bool IsManifestName(std::string_view name);

// Appends the line of one file: the digest in 64 lower-case hexadecimal digits, two spaces, the
// path (relative, with '/' between names), a line feed. A path holding a backslash, a line feed
// or a carriage return has them escaped (\\, \n, \r) and the line starts with a backslash, as
// GNU sha256sum writes it.
void AppendChecksumLine(const platform::Sha256Digest& digest, std::string_view path,
                        std::string* out);

// The bytes AppendChecksumLine appends for `path`.
std::uint64_t ChecksumLineLength(std::string_view path);

// Reads one line of a checksum file (without its line feed): the digest in hexadecimal of
// either case, two spaces or a space and '*', and the path, unescaped where the line starts
// with a backslash. False for anything else.
bool ParseChecksumLine(std::string_view line, platform::Sha256Digest* digest, std::string* path);

// True for a path that names something below a folder: relative, with no empty name and no
// "." or "..".
bool IsPathBelow(std::string_view path);

// The 64 lower-case hexadecimal digits of a digest.
std::string HexOf(const platform::Sha256Digest& digest);

// A time in UTC as "2024-05-01T12:34:56Z", with the fraction of a second after the seconds
// where there is one ("...56.25Z").
void AppendUtcTime(const platform::FileTime& time, std::string* out);

// Appends the record of one file: "unit<TAB>size<TAB>path<TAB>modified" and a line feed, the
// unit counted from 1, the path escaped as in the plan file.
void AppendCatalogueRecord(int unit, std::uint64_t size, std::string_view path,
                           const platform::FileTime& modified, std::string* out);

// The line that opens the catalogue: what it is, its files and units, the source folder
// (escaped as a path of the plan file) and when it was written, in whole seconds.
std::string CatalogueHeader(std::int64_t files, std::int64_t units, std::string_view source,
                            const platform::FileTime& written);
