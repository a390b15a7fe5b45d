// Numbers of CIF values: an optional sign, and the standard uncertainty in
// parentheses ("12.345(3)") ignored.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace quorel {

inline std::string_view CifNumberPart(std::string_view text) {
  if (!text.empty() && text.back() == ')') {
    const std::size_t open = text.rfind('(');
    if (open != std::string_view::npos) text = text.substr(0, open);
  }
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return text;
}

// False unless all of text is a finite number.
inline bool CifParseDouble(std::string_view text, double& out) {
  text = CifNumberPart(text);
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out);
}

inline bool CifParseInt(std::string_view text, std::int32_t& out) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Decimals after the point of a number's text (0 without a point).
inline int CifDecimals(std::string_view text) {
  text = CifNumberPart(text);
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos) return 0;
  std::size_t end = point + 1;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return static_cast<int>(end - point - 1);
}

}  // namespace quorel
