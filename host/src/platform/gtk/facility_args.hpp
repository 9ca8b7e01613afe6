#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace quillmere::gtk {

// A text argument of a page call; empty when missing or not a text.
inline std::string text_arg(const nlohmann::json& args, const char* key) {
  const auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace quillmere::gtk
