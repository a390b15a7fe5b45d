// Text made safe for the report's markup: HTML and XML text and
// attributes, JSON strings, and JSON placed inside a <script> element.
#pragma once

#include <string>
#include <string_view>

namespace quorel::report {

// Valid UTF-8 as it is, every other byte as U+FFFD, so the page stays
// valid UTF-8 whatever bytes a file name holds.
std::string ValidUtf8(std::string_view text);

// Text for an HTML or XML element or a quoted attribute: & < > " ' as
// character references, C0 controls other than tab and line feed as
// spaces (XML 1.0 allows none of them), invalid UTF-8 as U+FFFD.
std::string MarkupText(std::string_view text);

// A JSON string literal safe to place inside <script>: the results
// layer's JsonString for JsonPlace::kScript.
std::string ScriptJsonString(std::string_view text);

// A finite number with at most decimals decimals, trailing zeros dropped
// ("1.5", "2", "-0.25"); "null" for NaN or infinity.
std::string CompactNumber(double value, int decimals);

}  // namespace quorel::report
