/*
 * Joins embedded text chunks into the report page's style and scripts, and escapes script text for
 * use inside a page. Each asset is joined once, on first use, into a static string that the
 * returned views point into.
 */
#include "report/assets.h"

#include <cctype>

namespace quorel::report {

// Defined in the generated assets_data.cpp.
namespace embedded {
extern const char* const kStyle[];
extern const char* const kScript[];
extern const char* const kViewer[];
}  // namespace embedded

namespace {

std::string Join(const char* const* chunks) {
  std::string out;
  // The chunk list must end with a null pointer; a list holding nothing else gives an empty
  // string.
  for (; *chunks; ++chunks) out += *chunks;
  return out;
}

}  // namespace

std::string_view PageStyle() {
  static const std::string text = Join(embedded::kStyle);
  return text;
}

std::string_view PageScript() {
  static const std::string text = Join(embedded::kScript);
  return text;
}

std::string_view ViewerScript() {
  static const std::string text = Join(embedded::kViewer);
  return text;
}

std::string InlineScript(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<' && i + 1 < s.size()) {
      const std::string_view rest = s.substr(i + 1, 7);
      bool closing = rest.size() == 7 && rest[0] == '/';
      for (std::size_t k = 1; closing && k < 7; ++k)
        closing = std::tolower(static_cast<unsigned char>(rest[k])) == "/script"[k];
      if (closing || s.substr(i + 1, 3) == "!--") {
        // Only the "<" is replaced; the next pass copies what follows, so "</Script" becomes
        // "<\/Script".
        out += "<\\";
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace quorel::report
