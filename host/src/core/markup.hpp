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

// Member text as it goes to a notification server. The summary is plain text for every
// server; the body is escaped for a server that reads markup in it and left as it is for
// one that does not. Both are well-formed UTF-8: the bus carries nothing else.
struct NotificationText {
  std::string summary;
  std::string body;
};
NotificationText notification_text(std::string_view title, std::string_view body, bool body_markup);

}  // namespace quillmere
