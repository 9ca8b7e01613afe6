/*
 * Tests the text guards for member text. escape_markup turns the five markup characters into
 * entities and replaces each malformed UTF-8 byte, and control bytes other than tab, newline and
 * CR, with U+FFFD. valid_utf8 repairs only malformed UTF-8 and leaves markup and control bytes
 * alone. notification_text escapes the body only for servers that read markup.
 */
#include "core/markup.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/text_file.hpp"

using namespace quillmere;

// Entities already in the text are escaped again, so "&amp;" never reaches a receiver as "&". DEL
// (0x7f) passes through unchanged while NUL, BEL and ESC are replaced.
TEST(Markup, MemberTextStaysText) {
  const struct {
    std::string text;
    std::string escaped;
    std::string plain;  // for receivers that read no markup
  } cases[] = {
      {"See you at 3", "See you at 3", "See you at 3"},
      {"", "", ""},
      {"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>"},
      {R"(<a href="https://x.test/">win</a>)", "&lt;a href=&quot;https://x.test/&quot;&gt;win&lt;/a&gt;",
       R"(<a href="https://x.test/">win</a>)"},
      {"<img src='file:///etc/passwd'/>", "&lt;img src=&apos;file:///etc/passwd&apos;/&gt;",
       "<img src='file:///etc/passwd'/>"},
      {"Q&A", "Q&amp;A", "Q&A"},
      {"&amp; &lt; &#60; &#x3C;", "&amp;amp; &amp;lt; &amp;#60; &amp;#x3C;", "&amp; &lt; &#60; &#x3C;"},
      {"a & b < c > d", "a &amp; b &lt; c &gt; d", "a & b < c > d"},
      {"line\none\ttab\r", "line\none\ttab\r", "line\none\ttab\r"},
      {"caf\u00e9 \u2014 \U0001F600", "caf\u00e9 \u2014 \U0001F600", "caf\u00e9 \u2014 \U0001F600"},
      {std::string("nul\0here", 8), "nul\uFFFDhere", std::string("nul\0here", 8)},
      {"bell\x07 esc\x1b", "bell\uFFFD esc\uFFFD", "bell\x07 esc\x1b"},
      {"\x7f", "\x7f", "\x7f"},
      // Malformed UTF-8 never passes through: each stray byte is one replacement.
      {"a\xff b", "a\uFFFD b", "a\uFFFD b"},
      {"\xc3", "\uFFFD", "\uFFFD"},                                                  // cut short at the end
      {"\xc3<", "\uFFFD&lt;", "\uFFFD<"},                                            // cut short by markup
      {"\xc0\xbc", "\uFFFD\uFFFD", "\uFFFD\uFFFD"},                                  // overlong "<"
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD\uFFFD"},                  // a surrogate
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\x80&", "\uFFFD&amp;", "\uFFFD&"},
  };
  // Both functions must return valid UTF-8 for every case, as well as the exact expected text.
  for (const auto& c : cases) {
    const auto escaped = escape_markup(c.text);
    EXPECT_EQ(escaped, c.escaped) << c.text;
    EXPECT_TRUE(is_valid_utf8(escaped)) << c.text;
    EXPECT_EQ(valid_utf8(c.text), c.plain) << c.text;
    EXPECT_TRUE(is_valid_utf8(valid_utf8(c.text))) << c.text;
  }
}

// Covers all 65,536 byte pairs, each followed by "<>". A raw markup character or an "&" that does
// not start one of the five entities fails the test. ASSERT stops at the first bad pair.
TEST(Markup, EscapedTextHasNoMarkupLeft) {
  // Every byte value, alone and after a lead byte: nothing that starts markup survives.
  for (int lead = 0; lead < 256; ++lead) {
    for (int b = 0; b < 256; ++b) {
      const std::string text{static_cast<char>(lead), static_cast<char>(b), '<', '>'};
      const auto escaped = escape_markup(text);
      ASSERT_TRUE(is_valid_utf8(escaped)) << lead << " " << b;
      ASSERT_EQ(escaped.find_first_of("<>\"'"), std::string::npos) << lead << " " << b;
      for (std::size_t at = escaped.find('&'); at != std::string::npos; at = escaped.find('&', at + 1)) {
        const auto rest = std::string_view(escaped).substr(at);
        ASSERT_TRUE(rest.starts_with("&amp;") || rest.starts_with("&lt;") || rest.starts_with("&gt;") ||
                    rest.starts_with("&quot;") || rest.starts_with("&apos;"))
            << lead << " " << b;
      }
    }
  }
}

// The summary is never escaped, only made valid UTF-8. The body is escaped exactly when
// body_markup is set, so "&amp;" becomes "&amp;amp;" only then.
TEST(Markup, NotificationBodiesAreEscapedOnlyForServersThatReadMarkup) {
  const struct {
    bool body_markup;
    std::string title, body;
    NotificationText sent;
  } cases[] = {
      {true,
       "<b>Ops</b> & co",
       "<a href=\"https://x.test\">x</a> &amp;",
       {"<b>Ops</b> & co", "&lt;a href=&quot;https://x.test&quot;&gt;x&lt;/a&gt; &amp;amp;"}},
      {false,
       "<b>Ops</b> & co",
       "<a href=\"https://x.test\">x</a> &amp;",
       {"<b>Ops</b> & co", "<a href=\"https://x.test\">x</a> &amp;"}},
      {true, "Ada\xff", "hi\xc3", {"Ada\uFFFD", "hi\uFFFD"}},
      {false, "Ada\xff", "hi\xc3", {"Ada\uFFFD", "hi\uFFFD"}},
  };
  for (const auto& c : cases) {
    const auto sent = notification_text(c.title, c.body, c.body_markup);
    EXPECT_EQ(sent.summary, c.sent.summary) << c.title;
    EXPECT_EQ(sent.body, c.sent.body) << c.body;
  }
}
