// A CIF scanner that hands over the tables of every data block row by row,
// with every value as its raw token in the text: the readers take the
// values, the moved-file writer their byte positions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorel {

class CifTableSink {
 public:
  virtual ~CifTableSink() = default;
  // A data block begins; name as written after "data_" ("global_" for a
  // global block). The tables that follow are of this block.
  virtual void begin_block(std::string_view /*name*/) {}
  // A loop, or a run of name-value pairs of one category. category is the
  // tags' common part before the '.', lower case ("_atom_site"); columns
  // are the parts after it, as written. Returns whether the rows are
  // wanted.
  virtual bool begin_table(std::string_view category, const std::vector<std::string_view>& columns,
                           std::int64_t line) = 0;
  // One row: values[k] is the raw token of columns[k] (quotes included),
  // a view into the scanned text; line is that of its first value.
  virtual void row(const std::string_view* values, std::int64_t line) = 0;
};

// Scans CIF text. A UTF-8 byte-order mark first is skipped; bytes past
// ASCII (UTF-8, as CIF 2.0 allows) are characters like letters, also in
// unquoted values. One structure per file: only the first _atom_site table
// is handed over, and when a second data block holds one, or one block
// holds two, ScanCif throws once the text is scanned (what the sink made
// of it is then to be dropped):
//   "x.cif: 2 data blocks hold _atom_site (first, second); one structure per file"
//   "x.cif: data block first holds _atom_site twice; one structure per file"
// Throws Error naming path and the line for a syntax error, a tag without
// a value and a loop whose values do not fill whole rows.
void ScanCif(std::string_view text, const std::string& path, CifTableSink& sink);

// The text of a raw value: quotes or the text field's semicolons removed.
std::string_view CifText(std::string_view raw);

// An unquoted '?' (unknown) or '.' (not applicable).
inline bool CifIsNull(std::string_view raw) { return raw == "?" || raw == "."; }

// ASCII case-insensitive equality, as CIF compares tags.
bool CifSameTag(std::string_view a, std::string_view b);

}  // namespace quorel
