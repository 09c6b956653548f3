/*
 * Writes and reads the checksum lines kept beside copied files, in the layout sha256sum reads, and
 * builds the catalogue's header and tab-separated records. A checksum line's path escapes only
 * backslash, line feed and carriage return, and a leading backslash says that it did.
 * ParseChecksumLine undoes that through Unescape, and ChecksumLineLength must count bytes exactly
 * as AppendChecksumLine writes them. Catalogue paths go through the plan file's escaping instead,
 * so a tab or line feed in a name can't split a record.
 */
#include "text/manifest_text.h"

#include <chrono>
#include <cstdio>

#include "text/escape.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool NeedsEscape(char c) {
  return c == '\\' || c == '\n' || c == '\r';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char FoldAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Only ASCII letters fold, so other bytes must match exactly, and different lengths never match.
bool EqualsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// Undoes the escapes of an escaped line's path; false for a backslash before anything else.
bool Unescape(std::string_view escaped, std::string* path) {
  path->clear();
  for (std::size_t at = 0; at < escaped.size(); ++at) {
    if (escaped[at] != '\\') {
      *path += escaped[at];
      continue;
    }
    // A backslash as the last byte has nothing to escape, so the whole line is refused.
    if (++at == escaped.size()) return false;
    switch (escaped[at]) {
      case '\\':
        *path += '\\';
        break;
      case 'n':
        *path += '\n';
        break;
      case 'r':
        *path += '\r';
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

bool IsManifestName(std::string_view name) {
  return EqualsFolded(name, kChecksumsName) || EqualsFolded(name, kCatalogueName);
}

std::string HexOf(const platform::Sha256Digest& digest) {
  std::string hex;
  hex.reserve(2 * digest.bytes.size());
  for (const std::uint8_t byte : digest.bytes) {
    hex += kHexDigits[byte >> 4];
    hex += kHexDigits[byte & 0xf];
  }
  return hex;
}

void AppendChecksumLine(const platform::Sha256Digest& digest, std::string_view path,
                        std::string* out) {
  bool escaped = false;
  // The leading backslash goes before the digest only when some byte of the path will be escaped;
  // a plain path is written as it is.
  for (const char c : path) escaped = escaped || NeedsEscape(c);
  if (escaped) *out += '\\';
  *out += HexOf(digest);
  *out += "  ";
  for (const char c : path) {
    if (!NeedsEscape(c)) {
      *out += c;
    } else {
      *out += '\\';
      *out += c == '\\' ? '\\' : c == '\n' ? 'n' : 'r';
    }
  }
  *out += '\n';
}

std::uint64_t ChecksumLineLength(std::string_view path) {
  std::uint64_t escapes = 0;
  for (const char c : path) escapes += NeedsEscape(c) ? 1u : 0u;
  // Mirrors AppendChecksumLine byte for byte. For example, "a\nb" has one escape: 1 + 64 + 2 + 3 +
  // 1 + 1 = 72.
  return (escapes > 0 ? 1u : 0u) + 64 + 2 + path.size() + escapes + 1;
}

bool ParseChecksumLine(std::string_view line, platform::Sha256Digest* digest, std::string* path) {
  const bool escaped = !line.empty() && line.front() == '\\';
  if (escaped) line.remove_prefix(1);
  // After the optional backslash: 64 hex digits, a space, then a space or '*' (sha256sum's binary
  // mark), and at least one byte of name, so 67 bytes at the least.
  if (line.size() < 64 + 2 + 1 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*')) {
    return false;
  }
  // Hex is read in either case. The digest is filled before the path is checked, so it can change
  // even when false is returned.
  for (std::size_t i = 0; i < digest->bytes.size(); ++i) {
    const int high = HexValue(line[2 * i]);
    const int low = HexValue(line[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    digest->bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  const std::string_view name = line.substr(66);
  if (escaped) return Unescape(name, path);
  path->assign(name);
  return true;
}

bool IsPathBelow(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  // The bound is `<=` so that the last name is checked even when it is empty. That makes "a/"
  // fail, just as "a//b" does.
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(at, end - at);
    if (name.empty() || name == "." || name == "..") return false;
    at = end + 1;
  }
  return true;
}

void AppendUtcTime(const platform::FileTime& time, std::string* out) {
  using namespace std::chrono;
  const sys_seconds at{seconds(time.seconds)};
  const sys_days day = floor<days>(at);
  const year_month_day date(day);
  const hh_mm_ss<seconds> clock(at - day);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  *out += text;
  // Trailing zeros are cut from the nine digits. For example, 500000000 ns gives ".5", and a whole
  // second gives no fraction at all.
  if (time.nanoseconds != 0) {
    std::snprintf(text, sizeof text, ".%09u", static_cast<unsigned>(time.nanoseconds));
    std::string_view fraction = text;
    while (fraction.back() == '0') fraction.remove_suffix(1);
    *out += fraction;
  }
  *out += 'Z';
}

// `unit` is an index from 0 but is written from 1. The fields are unit, size, path and time, split
// by tabs.
void AppendCatalogueRecord(int unit, std::uint64_t size, std::string_view path,
                           const platform::FileTime& modified, std::string* out) {
  *out += std::to_string(unit + 1);
  *out += '\t';
  *out += std::to_string(size);
  *out += '\t';
  AppendPlanPath(path, out);
  *out += '\t';
  AppendUtcTime(modified, out);
  *out += '\n';
}

std::string CatalogueHeader(std::int64_t files, std::int64_t units, std::string_view source,
                            const platform::FileTime& written) {
  std::string header = "# Quorvel catalogue: " + std::to_string(files) + " files in " +
                       std::to_string(units) + " units from \"";
  AppendPlanPath(source, &header);
  header += "\", written ";
  // The nanoseconds are dropped, so the header's time is always whole seconds.
  AppendUtcTime(platform::FileTime{written.seconds, 0}, &header);
  header += "; a line a file: unit, size, path, modified (UTC)\n";
  return header;
}
