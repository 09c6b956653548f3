#include "text/escape.h"

#include "platform/platform.h"

namespace {

bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}

void AppendHex(unsigned char c, std::string* out) {
  constexpr char kDigits[] = "0123456789abcdef";
  *out += "\\x";
  *out += kDigits[c >> 4];
  *out += kDigits[c & 0xf];
}

// The escapes both forms share; false for a byte that stays as it is.
bool AppendCommonEscape(unsigned char c, std::string* out) {
  switch (c) {
    case '\n':
      *out += "\\n";
      return true;
    case '\t':
      *out += "\\t";
      return true;
    case '\r':
      *out += "\\r";
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string EscapedForTerminal(std::string_view path) {
  std::string shown;
  shown.reserve(path.size());
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (!IsControl(c) && (c != '\\' || !platform::kBackslashInNames)) {
      shown += ch;
    } else if (c == '\\') {
      shown += "\\\\";
    } else if (c == 0x1b) {
      shown += "\\e";
    } else if (!AppendCommonEscape(c, &shown)) {
      AppendHex(c, &shown);
    }
  }
  return shown;
}

void AppendPlanPath(std::string_view path, std::string* out) {
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      *out += "\\\\";
    } else if (!IsControl(c)) {
      *out += ch;
    } else if (!AppendCommonEscape(c, out)) {
      AppendHex(c, out);
    }
  }
}
