/*
 * Checks that EscapedForTerminal and AppendPlanPath keep printable ASCII and well-formed UTF-8
 * letters as they are. Each C0 control, each backslash, each UTF-8-encoded C1 control and every
 * byte of malformed UTF-8 (stray, truncated, overlong, surrogate, above U+10FFFF) becomes a
 * backslash escape.
 */
#include "text/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Escape, KeepsLettersAndEscapesControlsAndBrokenUtf8) {
  // Both expected forms match in every row but the C0 one, where the terminal form writes ESC as
  // \e and the plan form as \x1b.
  const struct {
    const char* what;
    std::string name;
    std::string terminal;
    std::string plan;
  } cases[] = {
      {"plain", "photo 1.jpg", "photo 1.jpg", "photo 1.jpg"},
      {"C0 controls", "a\tb\nc\rd\x1b", "a\\tb\\nc\\rd\\e", "a\\tb\\nc\\rd\\x1b"},
      {"backslash", "a\\b", "a\\\\b", "a\\\\b"},
      {"letters of two, three and four bytes", "\xc3\x85\xe2\x82\xac\xf0\x9f\x93\xb7",
       "\xc3\x85\xe2\x82\xac\xf0\x9f\x93\xb7", "\xc3\x85\xe2\x82\xac\xf0\x9f\x93\xb7"},
      {"C1 controls as UTF-8 (NEL, CSI)",
       "a\xc2\x85"
       "b\xc2\x9b"
       "c",
       "a\\xc2\\x85b\\xc2\\x9bc", "a\\xc2\\x85b\\xc2\\x9bc"},
      {"the first letter after C1", "\xc2\xa0", "\xc2\xa0", "\xc2\xa0"},
      {"stray bytes", "a\x85\x9b\xff", "a\\x85\\x9b\\xff", "a\\x85\\x9b\\xff"},
      {"a truncated character", "a\xe2\x82", "a\\xe2\\x82", "a\\xe2\\x82"},
      {"an overlong form", "\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapedForTerminal(c.name), c.terminal) << c.what;
    std::string plan;
    AppendPlanPath(c.name, &plan);
    EXPECT_EQ(plan, c.plan) << c.what;
  }
}

}  // namespace
