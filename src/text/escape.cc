#include "text/escape.h"

#include "platform/platform.h"
#include "text/utf8.h"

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

// Appends the bytes from `at` on that are not ASCII: a well-formed character as it is, unless it
// is a C1 control (U+0080 to U+009F, which terminals obey and some readers take for a line end);
// that, and any byte that is not part of a well-formed character, as \xHH. Returns the bytes
// taken.
std::size_t AppendBeyondAscii(std::string_view text, std::size_t at, std::string* out) {
  const std::size_t length = Utf8SequenceAt(text, at);
  const bool c1 = length == 2 && static_cast<unsigned char>(text[at]) == 0xC2 &&
                  static_cast<unsigned char>(text[at + 1]) <= 0x9F;
  if (length == 0) {
    AppendHex(static_cast<unsigned char>(text[at]), out);
    return 1;
  }
  for (std::size_t i = 0; i < length; ++i) {
    if (c1) {
      AppendHex(static_cast<unsigned char>(text[at + i]), out);
    } else {
      *out += text[at + i];
    }
  }
  return length;
}

}  // namespace

std::string EscapedForTerminal(std::string_view path) {
  std::string shown;
  shown.reserve(path.size());
  for (std::size_t at = 0; at < path.size();) {
    const auto c = static_cast<unsigned char>(path[at]);
    if (c >= 0x80) {
      at += AppendBeyondAscii(path, at, &shown);
      continue;
    }
    ++at;
    if (!IsControl(c) && (c != '\\' || !platform::kBackslashInNames)) {
      shown += static_cast<char>(c);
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
  for (std::size_t at = 0; at < path.size();) {
    const auto c = static_cast<unsigned char>(path[at]);
    if (c >= 0x80) {
      at += AppendBeyondAscii(path, at, out);
      continue;
    }
    ++at;
    if (c == '\\') {
      *out += "\\\\";
    } else if (!IsControl(c)) {
      *out += static_cast<char>(c);
    } else if (!AppendCommonEscape(c, out)) {
      AppendHex(c, out);
    }
  }
}
