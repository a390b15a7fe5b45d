// The page's own style and script, and the molecular viewer's script when
// the build included it (QUOREL_REPORT_3D), compiled into the library so
// that the executable writes a report without files beside it.
#pragma once

#include <string>
#include <string_view>

namespace quorel::report {

std::string_view PageStyle();
std::string_view PageScript();
// The 3D viewer (3Dmol.js with its licence comment); empty when the build
// has none.
std::string_view ViewerScript();

// Script text made safe inside <script>...</script>: "</script" and
// "<!--" cannot then end or confuse the element. Inside JavaScript
// strings and regular expressions "<\/" reads as "</".
std::string InlineScript(std::string_view script);

}  // namespace quorel::report
