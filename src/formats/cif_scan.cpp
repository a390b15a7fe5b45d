#include "formats/cif_scan.h"

#include <gemmi/cif.hpp>

#include <cctype>

#include "core/error.h"

namespace quorel {

namespace {

namespace pegtl = tao::pegtl;
namespace rules = gemmi::cif::rules;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Splits "_cat.col" into its category (lower case) and column.
void SplitTag(std::string_view tag, std::string& category, std::string_view& column) {
  const std::size_t dot = tag.find('.');
  if (dot == std::string_view::npos) {
    category.clear();
    column = tag;
    return;
  }
  category = Lower(tag.substr(0, dot));
  column = tag.substr(dot + 1);
}

struct ScanState {
  const std::string* path = nullptr;
  CifTableSink* sink = nullptr;
  int blocks = 0;
  bool active() const { return blocks == 1; }

  // The loop being read.
  std::int64_t loop_line = 0;
  std::string loop_category;
  std::vector<std::string_view> loop_columns;
  std::size_t loop_values = 0;
  bool loop_wanted = false;
  std::vector<std::string_view> row;
  std::int64_t row_line = 0;

  // Pairs of one category, sent as one row when the category ends.
  std::string pair_category;
  std::vector<std::string_view> pair_columns;
  std::vector<std::string_view> pair_values;
  std::int64_t pair_line = 0;

  void flush_pairs() {
    if (!pair_columns.empty() && pair_values.size() == pair_columns.size() && !pair_category.empty() &&
        sink->begin_table(pair_category, pair_columns, pair_line))
      sink->row(pair_values.data(), pair_line);
    pair_category.clear();
    pair_columns.clear();
    pair_values.clear();
  }
};

template <typename Rule>
struct Scan : pegtl::nothing<Rule> {};

template <>
struct Scan<rules::datablockheading> {
  template <typename Input>
  static void apply(const Input&, ScanState& s) {
    s.flush_pairs();
    ++s.blocks;
  }
};

template <>
struct Scan<rules::item_tag> {
  template <typename Input>
  static void apply(const Input& in, ScanState& s) {
    if (!s.active()) return;
    std::string category;
    std::string_view column;
    SplitTag(in.string_view(), category, column);
    if (category != s.pair_category || s.pair_columns.empty()) {
      s.flush_pairs();
      s.pair_category = category;
      s.pair_line = static_cast<std::int64_t>(in.iterator().line);
    }
    s.pair_columns.push_back(column);
  }
};

template <>
struct Scan<rules::item_value> {
  template <typename Input>
  static void apply(const Input& in, ScanState& s) {
    if (s.active()) s.pair_values.push_back(in.string_view());
  }
};

template <>
struct Scan<rules::missing_value> {
  template <typename Input>
  static void apply(const Input& in, ScanState&) {
    throw pegtl::parse_error("tag without a value", in);
  }
};

template <>
struct Scan<rules::str_loop> {
  template <typename Input>
  static void apply(const Input& in, ScanState& s) {
    s.flush_pairs();
    s.loop_line = static_cast<std::int64_t>(in.iterator().line);
    s.loop_category.clear();
    s.loop_columns.clear();
    s.loop_values = 0;
    s.loop_wanted = false;
    s.row.clear();
  }
};

template <>
struct Scan<rules::loop_tag> {
  template <typename Input>
  static void apply(const Input& in, ScanState& s) {
    std::string category;
    std::string_view column;
    SplitTag(in.string_view(), category, column);
    if (s.loop_columns.empty()) s.loop_category = category;
    // A loop mixing categories is not an mmCIF table.
    else if (category != s.loop_category) s.loop_category.clear();
    s.loop_columns.push_back(column);
  }
};

template <>
struct Scan<rules::loop_value> {
  template <typename Input>
  static void apply(const Input& in, ScanState& s) {
    if (s.loop_values++ == 0)
      s.loop_wanted = s.active() && !s.loop_category.empty() &&
                      s.sink->begin_table(s.loop_category, s.loop_columns, s.loop_line);
    if (!s.loop_wanted) return;
    if (s.row.empty()) s.row_line = static_cast<std::int64_t>(in.iterator().line);
    s.row.push_back(in.string_view());
    if (s.row.size() == s.loop_columns.size()) {
      s.sink->row(s.row.data(), s.row_line);
      s.row.clear();
    }
  }
};

template <>
struct Scan<rules::loop> {
  template <typename Input>
  static void apply(const Input&, ScanState& s) {
    const std::size_t columns = s.loop_columns.size();
    if (s.loop_values % columns != 0) {
      const std::string name = s.loop_category.empty() ? std::string("loop") : s.loop_category + " loop";
      throw Error(*s.path, s.loop_line,
                  name + " cut short: " + std::to_string(s.loop_values) + " values for " +
                      std::to_string(columns) + " columns");
    }
  }
};

}  // namespace

void ScanCif(std::string_view text, const std::string& path, CifTableSink& sink) {
  ScanState state;
  state.path = &path;
  state.sink = &sink;
  pegtl::memory_input<> in(text.data(), text.size(), path);
  try {
    pegtl::parse<rules::file, Scan, gemmi::cif::Errors>(in, state);
  } catch (const pegtl::parse_error& e) {
    const std::int64_t line = e.positions().empty() ? 0 : static_cast<std::int64_t>(e.positions().front().line);
    throw Error(path, line, "CIF syntax: " + std::string(e.message()));
  }
  state.flush_pairs();
}

std::string_view CifText(std::string_view raw) {
  if (raw.size() >= 2 && (raw.front() == '\'' || raw.front() == '"') && raw.back() == raw.front())
    return raw.substr(1, raw.size() - 2);
  if (!raw.empty() && raw.front() == ';') {
    raw.remove_prefix(1);
    if (!raw.empty() && raw.back() == ';') raw.remove_suffix(1);
    if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  }
  return raw;
}

bool CifSameTag(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace quorel
