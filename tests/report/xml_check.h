// A small well-formedness check of XML as the charts write it: elements
// nest and close, attributes are quoted, entities are the five XML ones
// or numeric references, no stray '<' or '&', valid UTF-8 assumed.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace xml_check {

// Expects i on the '&' and moves it past the ';', even when the name is refused; without a ';' it
// stays put. After '#' only decimal digits count, so "&#38;" passes while "&#;" and "&#x26;" do
// not.
inline bool Entity(std::string_view s, std::size_t& i) {
  const std::size_t end = s.find(';', i);
  if (end == std::string_view::npos) return false;
  const std::string_view name = s.substr(i + 1, end - i - 1);
  const bool ok = name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos" ||
                  (name.size() > 1 && name[0] == '#' &&
                   name.find_first_not_of("0123456789", 1) == std::string_view::npos);
  i = end + 1;
  return ok;
}

// One pass with a stack of the open element names, whose top each closing tag must match.
// Declarations, comments and CDATA are refused, because a '<' must be followed by a name or a '/'.
inline bool WellFormed(std::string_view s) {
  std::vector<std::string> open;
  std::size_t i = 0, roots = 0;
  const auto name_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == ':' || c == '_';
  };
  while (i < s.size()) {
    if (s[i] == '&') {
      if (!Entity(s, i)) return false;
      continue;
    }
    if (s[i] == '>') return false;
    if (s[i] != '<') {
      // Outside the root element plain text may only be whitespace, such as a newline after the
      // last tag.
      if (open.empty() && !std::isspace(static_cast<unsigned char>(s[i]))) return false;
      ++i;
      continue;
    }
    ++i;
    const bool closing = i < s.size() && s[i] == '/';
    if (closing) ++i;
    const std::size_t start = i;
    while (i < s.size() && name_char(s[i])) ++i;
    if (i == start) return false;
    const std::string name(s.substr(start, i - start));
    if (closing) {
      if (open.empty() || open.back() != name || i >= s.size() || s[i] != '>') return false;
      open.pop_back();
      ++i;
      continue;
    }
    // Counts an element only when nothing is open, so "<a/><b/>" fails at b while nested elements
    // leave the count alone.
    if (open.empty() && ++roots > 1) return false;
    while (true) {  // attributes
      while (i < s.size() && s[i] == ' ') ++i;
      if (i >= s.size()) return false;
      if (s[i] == '>') {
        open.push_back(name);
        ++i;
        break;
      }
      // A self-closed element is not pushed, as no closing tag will come to pop it.
      if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '>') {
        i += 2;
        break;
      }
      const std::size_t a = i;
      while (i < s.size() && name_char(s[i])) ++i;
      // The bound on i + 1 is tested before either character is read. No space is allowed around
      // the '='.
      if (i == a || i + 1 >= s.size() || s[i] != '=' || s[i + 1] != '"') return false;
      i += 2;
      while (i < s.size() && s[i] != '"') {
        if (s[i] == '<') return false;
        if (s[i] == '&') {
          if (!Entity(s, i)) return false;
        } else {
          ++i;
        }
      }
      if (i >= s.size()) return false;
      ++i;
    }
  }
  // Empty input fails here for want of a root, and "<a>" because a is still open.
  return open.empty() && roots == 1;
}

}  // namespace xml_check
