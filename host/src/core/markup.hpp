#pragma once

#include <string>
#include <string_view>

namespace quillmere {

// The text as well-formed UTF-8: every byte that does not belong to a well-formed sequence
// becomes U+FFFD.
std::string valid_utf8(std::string_view text);

// Text for a receiver that reads markup (a notification server with "body-markup"): every
// character stays text. &, <, >, " and ' become entities (an entity already in the text is
// text too, so its & is escaped), and what markup cannot hold becomes U+FFFD: bytes that
// are not UTF-8 and control characters other than tab, line feed and carriage return.
std::string escape_markup(std::string_view text);

}  // namespace quillmere
