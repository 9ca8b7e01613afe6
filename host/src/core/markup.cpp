/*
 * Makes outside text fit for a notification. rewrite walks the bytes, puts U+FFFD in place of each
 * malformed one, and hands each well-formed character to a callback that either copies it or
 * escapes it for markup. notification_text uses the plain form for the title and picks the form
 * for the body.
 */
#include "core/markup.hpp"

#include "core/text_file.hpp"

namespace quillmere {
namespace {

constexpr std::string_view kReplacement = "\uFFFD";

// Walks the text by characters; `on_char` gets each well-formed one, malformed bytes
// become U+FFFD one by one.
template <class OnChar>
std::string rewrite(std::string_view text, OnChar on_char) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // A length of 0 marks a byte that starts no well-formed sequence; stepping one byte at a time
    // lets the next valid character be read whole.
    const auto n = utf8_sequence_length(text, i);
    if (n == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    on_char(text.substr(i, n), out);
    i += n;
  }
  return out;
}

}  // namespace

std::string valid_utf8(std::string_view text) {
  return rewrite(text, [](std::string_view c, std::string& out) { out += c; });
}

std::string escape_markup(std::string_view text) {
  return rewrite(text, [](std::string_view c, std::string& out) {
    // Only the first byte decides. A multi-byte character's lead byte is at least 0x80, so it
    // falls to default and is copied whole; for example, "<b>" becomes "&lt;b&gt;".
    switch (c[0]) {
      case '&':
        out += "&amp;";
        return;
      case '<':
        out += "&lt;";
        return;
      case '>':
        out += "&gt;";
        return;
      case '"':
        out += "&quot;";
        return;
      case '\'':
        out += "&apos;";
        return;
      case '\t':
      case '\n':
      case '\r':
        out += c;
        return;
      default:
        if (static_cast<unsigned char>(c[0]) < 0x20) {
          out += kReplacement;
        } else {
          out += c;
        }
    }
  });
}

NotificationText notification_text(std::string_view title, std::string_view body, bool body_markup) {
  return {valid_utf8(title), body_markup ? escape_markup(body) : valid_utf8(body)};
}

}  // namespace quillmere
