#include "formats/cif_scan.h"

#include <algorithm>
#include <cctype>
#include <gemmi/cif.hpp>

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

// Whether any byte is 0x80 or above; ORs a block at a time, which
// vectorises, rather than testing byte by byte.
bool HasBytesPastAscii(std::string_view text) {
  constexpr std::size_t kBlock = 4096;
  for (std::size_t at = 0; at < text.size(); at += kBlock) {
    const std::size_t end = std::min(text.size(), at + kBlock);
    unsigned char any = 0;
    for (std::size_t i = at; i < end; ++i)
      any = static_cast<unsigned char>(any | static_cast<unsigned char>(text[i]));
    if ((any & 0x80) != 0) return true;
  }
  return false;
}

struct ScanState {
  const std::string* path = nullptr;
  CifTableSink* sink = nullptr;
  // The grammar reads `grammar`, which is the text or a copy of it of the
  // same length: views go back into the text at the same offsets.
  std::string_view text;
  const char* grammar = nullptr;
  std::string_view original(std::string_view v) const {
    return std::string_view(text.data() + (v.data() - grammar), v.size());
  }

  // The data block being read, and the _atom_site tables found: their
  // blocks, and the first block that holds two.
  std::string_view block;
  int atom_site_here = 0;
  std::vector<std::string_view> atom_site_blocks;
  std::string_view atom_site_twice;
  int atom_site_tables = 0;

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
  std::string_view last_tag;
  std::int64_t last_tag_line = 0;

  void begin_block(std::string_view name) {
    flush_pairs();
    block = name;
    atom_site_here = 0;
    sink->begin_block(name);
  }

  // Counts a table of category, and offers it to the sink (no second
  // _atom_site: the file is refused once scanned).
  bool begin_table(const std::string& category, const std::vector<std::string_view>& columns,
                   std::int64_t line) {
    if (category.empty()) return false;
    if (category == "_atom_site") {
      if (atom_site_here++ == 0) atom_site_blocks.push_back(block);
      if (atom_site_here == 2 && atom_site_blocks.size() == 1) atom_site_twice = block;
      if (atom_site_tables++ > 0) return false;
    }
    return sink->begin_table(category, columns, line);
  }

  void flush_pairs() {
    if (!pair_columns.empty() && pair_values.size() == pair_columns.size() &&
        begin_table(pair_category, pair_columns, pair_line))
      sink->row(pair_values.data(), pair_line);
    pair_category.clear();
    pair_columns.clear();
    pair_values.clear();
  }

  // The one-structure rule, once the whole text is scanned.
  void check_atom_site() const {
    if (atom_site_blocks.size() > 1) {
      std::string names;
      for (std::size_t i = 0; i < atom_site_blocks.size() && i < 6; ++i)
        names += (i ? ", " : "") + std::string(atom_site_blocks[i]);
      if (atom_site_blocks.size() > 6) names += ", ...";
      throw Error(*path, 0,
                  std::to_string(atom_site_blocks.size()) + " data blocks hold _atom_site (" + names +
                      "); one structure per file");
    }
    if (atom_site_tables > 1) {
      const std::string times = atom_site_tables == 2 ? "twice" : std::to_string(atom_site_tables) + " times";
      throw Error(*path, 0,
                  "data block " + std::string(atom_site_twice) + " holds _atom_site " + times +
                      "; one structure per file");
    }
  }
};

template <typename Rule>
struct Scan : pegtl::nothing<Rule> {};

template <>
struct Scan<rules::datablockheading> {
  template <typename Input>
  static void apply(const Input& in, ScanState& s) {
    const std::string_view heading = s.original(in.string_view());
    s.begin_block(CifSameTag(heading.substr(0, 5), "data_") ? heading.substr(5) : heading);
  }
};

template <>
struct Scan<rules::item_tag> {
  template <typename Input>
  static void apply(const Input& in, ScanState& s) {
    s.last_tag = s.original(in.string_view());
    s.last_tag_line = static_cast<std::int64_t>(in.iterator().line);
    std::string category;
    std::string_view column;
    SplitTag(s.last_tag, category, column);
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
    s.pair_values.push_back(s.original(in.string_view()));
  }
};

template <>
struct Scan<rules::missing_value> {
  template <typename Input>
  static void apply(const Input&, ScanState& s) {
    throw Error(*s.path, s.last_tag_line, "CIF syntax: " + std::string(s.last_tag) + " without a value");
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
    SplitTag(s.original(in.string_view()), category, column);
    if (s.loop_columns.empty()) s.loop_category = category;
    // A loop mixing categories is not an mmCIF table.
    else if (category != s.loop_category)
      s.loop_category.clear();
    s.loop_columns.push_back(column);
  }
};

template <>
struct Scan<rules::loop_value> {
  template <typename Input>
  static void apply(const Input& in, ScanState& s) {
    if (s.loop_values++ == 0) s.loop_wanted = s.begin_table(s.loop_category, s.loop_columns, s.loop_line);
    if (!s.loop_wanted) return;
    if (s.row.empty()) s.row_line = static_cast<std::int64_t>(in.iterator().line);
    s.row.push_back(s.original(in.string_view()));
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
  // As the PDB reader, which skips it too (lines count the same).
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // The grammar knows ASCII only: it reads a copy with every byte past it
  // as 'x', which is no blank, no delimiter and starts no keyword, so each
  // such byte is a character of the token it stands in, as a letter would
  // be. The views handed over are into the text itself.
  std::string ascii;
  if (HasBytesPastAscii(text)) {
    ascii.assign(text);
    for (char& c : ascii)
      if (static_cast<unsigned char>(c) >= 0x80) c = 'x';
  }
  const std::string_view grammar = ascii.empty() ? text : std::string_view(ascii);
  ScanState state;
  state.path = &path;
  state.sink = &sink;
  state.text = text;
  state.grammar = grammar.data();
  pegtl::memory_input<> in(grammar.data(), grammar.size(), path);
  try {
    pegtl::parse<rules::file, Scan, gemmi::cif::Errors>(in, state);
  } catch (const pegtl::parse_error& e) {
    const std::int64_t line =
        e.positions().empty() ? 0 : static_cast<std::int64_t>(e.positions().front().line);
    throw Error(path, line, "CIF syntax: " + std::string(e.message()));
  }
  state.flush_pairs();
  state.check_atom_site();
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
