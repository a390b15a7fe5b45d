// A CIF scanner that hands over the tables of the first data block row by
// row, with every value as its raw token in the text: the readers take the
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
  // A loop, or a run of name-value pairs of one category, in the first data
  // block. category is the tags' common part before the '.', lower case
  // ("_atom_site"); columns are the parts after it, as written. Returns
  // whether the rows are wanted.
  virtual bool begin_table(std::string_view category, const std::vector<std::string_view>& columns,
                           std::int64_t line) = 0;
  // One row: values[k] is the raw token of columns[k] (quotes included),
  // a view into the scanned text; line is that of its first value.
  virtual void row(const std::string_view* values, std::int64_t line) = 0;
};

// Scans CIF text. Throws Error naming path and the line for a syntax error,
// a tag without a value and a loop whose values do not fill whole rows.
void ScanCif(std::string_view text, const std::string& path, CifTableSink& sink);

// The text of a raw value: quotes or the text field's semicolons removed.
std::string_view CifText(std::string_view raw);

// An unquoted '?' (unknown) or '.' (not applicable).
inline bool CifIsNull(std::string_view raw) { return raw == "?" || raw == "."; }

// ASCII case-insensitive equality, as CIF compares tags.
bool CifSameTag(std::string_view a, std::string_view b);

}  // namespace quorel
