// Which structure format a text is in, judged from its content (never from
// the file's name).
#pragma once

#include <string_view>

namespace quorel {

enum class Format { kPdb, kMmcif, kUnknown };

// mmCIF: the first text after blank lines and '#' comments is a data block
// heading (data_, any case). PDB: the first non-blank line starts with a
// PDB record name (HEADER, REMARK, CRYST1, MODEL, ATOM...), or some line
// starts with ATOM or HETATM. Anything else, empty text included, is
// kUnknown.
Format DetectFormat(std::string_view text);

// "PDB", "mmCIF", "unknown".
const char* FormatName(Format format);

}  // namespace quorel
