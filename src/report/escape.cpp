/*
 * Turns arbitrary bytes and numbers into text the report can embed. ValidUtf8 and MarkupText share
 * one walk, EachCharacter, which hands ASCII bytes and whole multi-byte sequences to separate
 * callbacks, so escaping never splits a sequence. JSON strings are left to the results layer.
 */
#include "report/escape.h"

#include <cmath>
#include <cstdio>

#include "core/utf8.h"
#include "results/tables.h"

namespace quorel::report {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Calls ascii(c) for each ASCII byte and other(sequence) for each valid
// multi-byte sequence; invalid bytes arrive as other(U+FFFD).
template <typename Ascii, typename Other>
void EachCharacter(std::string_view s, Ascii ascii, Other other) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = Utf8Length(s, i);
    if (n == 1)
      ascii(s[i]);
    else
      other(n == 0 ? kReplacement : s.substr(i, n));
    // A length of 0 marks an invalid byte; stepping over just that byte keeps the loop moving and
    // lets the next byte start a sequence of its own.
    i += n == 0 ? 1 : n;
  }
}

}  // namespace

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  EachCharacter(
      text, [&](char c) { out += c; }, [&](std::string_view seq) { out.append(seq); });
  return out;
}

std::string MarkupText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  EachCharacter(
      text,
      [&](char c) {
        switch (c) {
          case '&':
            out += "&amp;";
            break;
          case '<':
            out += "&lt;";
            break;
          case '>':
            out += "&gt;";
            break;
          case '"':
            out += "&quot;";
            break;
          case '\'':
            out += "&#39;";
            break;
          default:
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') || c == 0x7F)
              out += ' ';
            else
              out += c;
        }
      },
      [&](std::string_view seq) { out.append(seq); });
  return out;
}

std::string ScriptJsonString(std::string_view text) {
  return results::JsonString(text, results::JsonPlace::kScript);
}

std::string CompactNumber(double value, int decimals) {
  if (!std::isfinite(value)) return "null";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string s = buf;
  // Zeros are trimmed only after a decimal point; with 0 decimals, "100" would otherwise shrink to
  // "1".
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // -0.001 at two decimals prints as "-0.00", is trimmed to "-0" and ends as "0".
  if (s == "-0") s = "0";
  return s;
}

}  // namespace quorel::report
