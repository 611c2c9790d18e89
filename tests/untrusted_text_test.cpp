// Outside text in messages: escaped so it cannot steer a terminal or start
// a line, shortened when only quoted, and UTF-8 left readable.
#include "untrusted_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zelk::host::escaped;
using zelk::host::in_quotes;

TEST(UntrustedText, EscapesWhatIsNotPrintableText) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain", "p cnf 3 2", "p cnf 3 2"},
      {"line ends", "a\nb\r\n", "a\\nb\\r\\n"},
      {"a forged line", "x\ns SATISFIABLE", "x\\ns SATISFIABLE"},
      {"terminal escape", "\x1b[31mred", "\\x1b[31mred"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"backslash", "a\\n", "a\\\\n"},
      {"UTF-8 kept", "gr\u00fc\u00df \u20ac \U0001F600", "gr\u00fc\u00df \u20ac \U0001F600"},
      {"a C1 control",
       "a\xc2\x9b"
       "b",
       "a\\xc2\\x9bb"},
      {"a lone continuation byte", "a\x80", "a\\x80"},
      {"a cut sequence", "a\xe2\x82", "a\\xe2\\x82"},
      {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escaped(c.text), c.shown) << c.name;
  }
}

TEST(UntrustedText, QuotesAreShortened) {
  EXPECT_EQ(in_quotes("x2"), "'x2'");
  EXPECT_EQ(in_quotes(std::string(40, 'a')), "'" + std::string(40, 'a') + "'");
  EXPECT_EQ(in_quotes(std::string(10'000'000, 'a')), "'" + std::string(40, 'a') + "...'");
  // The limit counts the text's bytes, and never splits an escape.
  EXPECT_EQ(in_quotes(std::string(39, 'a') + "\n\n"), "'" + std::string(39, 'a') + "\\n...'");
  EXPECT_EQ(escaped("abc", 0), "...");
  EXPECT_EQ(escaped("", 0), "");
}

} // namespace
