/*
 * Turns mmCIF text into a Structure in one pass. ScanCif drives AtomSiteReader, which maps a
 * table's columns to positions in begin_table and then makes an AtomRecord of each usable
 * _atom_site row for the StructureBuilder. Under the engine's rules it also passes the polymer
 * tables to DeclaredTables, which keeps those of the atoms' data block, whether they stand before
 * or after the atoms. Under the console program's reading these tables are ignored and the rows
 * are filtered further. After the scan the last model must be closed before the builder finishes,
 * and the declared residues are added to the finished Structure.
 */
#include "formats/mmcif.h"

#include <array>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/pdb_text.h"
#include "formats/cif_number.h"
#include "formats/cif_scan.h"

namespace quorel {

namespace {

// Indexes both kColumnNames and AtomSiteReader::index_, so a new column needs its name at the same
// place in that array. kX, kY and kZ must stay adjacent and in this order, because row() takes c -
// kX as the coordinate's axis.
enum Column {
  kGroup,
  kId,
  kAuthAtom,
  kLabelAtom,
  kAltId,
  kAuthComp,
  kLabelComp,
  kAuthAsym,
  kLabelAsym,
  kAuthSeq,
  kLabelSeq,
  kInsCode,
  kX,
  kY,
  kZ,
  kOccupancy,
  kBIso,
  kTypeSymbol,
  kModel,
  kColumnCount
};

constexpr std::array<std::string_view, kColumnCount> kColumnNames = {
    "group_PDB",      "id",           "auth_atom_id",      "label_atom_id",
    "label_alt_id",   "auth_comp_id", "label_comp_id",     "auth_asym_id",
    "label_asym_id",  "auth_seq_id",  "label_seq_id",      "pdbx_PDB_ins_code",
    "Cartn_x",        "Cartn_y",      "Cartn_z",           "occupancy",
    "B_iso_or_equiv", "type_symbol",  "pdbx_PDB_model_num"};

// What a file declares beyond _atom_site, in the data block that holds it:
// _pdbx_poly_seq_scheme's rows without an author number (the unmodelled
// residues), and _entity_poly_seq's sequences through _entity_poly's
// author chains.
class DeclaredTables {
 public:
  void begin_block() {
    // The block that held _atom_site is done: what follows is of others.
    if (atom_site_here_) done_ = true;
    // Once done, the tables gathered stay as they are to the end of the scan. Before that, a new
    // block means that the last one held no atoms, and what it declared is thrown away.
    if (done_) return;
    scheme_.clear();
    listed_ = false;
    sequences_.clear();
    strands_.clear();
  }
  // Only marks the block. It is closed at the next begin_block, so polymer tables that follow the
  // atoms in the same block are still taken.
  void atom_site() { atom_site_here_ = true; }

  bool begin_table(std::string_view category, const std::vector<std::string_view>& columns) {
    table_ = kNone;
    if (done_) return false;
    if (category == "_pdbx_poly_seq_scheme") {
      // The insertion code (entry 2) is the one column that may be missing; row() then reads it as
      // blank.
      table_ = Index(columns, {"pdb_strand_id", "pdb_seq_num", "pdb_ins_code", "mon_id", "auth_seq_num"},
                     {0, 1, 3, 4})
                   ? kScheme
                   : kNone;
      // Set by the table's presence, even if it turns out to list no unmodelled residue, so that
      // "none missing" can be told from "not declared".
      if (table_ == kScheme) listed_ = true;
    } else if (category == "_entity_poly_seq") {
      table_ = Index(columns, {"entity_id", "num", "mon_id"}, {0, 1, 2}) ? kSequence : kNone;
    } else if (category == "_entity_poly") {
      table_ = Index(columns, {"entity_id", "pdbx_strand_id"}, {0, 1}) ? kStrands : kNone;
    }
    return table_ != kNone;
  }

  // Here k is a place in the name list begin_table gave to Index, not a column of the file.
  // text(k) must not be called for an absent column, whose index is -1.
  void row(const std::string_view* values) {
    const auto text = [&](int k) {
      const std::string_view raw = values[index_[k]];
      return CifIsNull(raw) ? std::string_view() : CifText(raw);
    };
    if (table_ == kScheme) {
      std::int32_t number = 0;
      if (!CifParseInt(text(1), number)) return;
      const std::string_view icode = index_[2] >= 0 ? text(2) : std::string_view();
      Position p{std::string(text(0)), number, icode.empty() ? ' ' : icode.front(), Name(text(3)),
                 !CifIsNull(values[index_[4]])};
      // Heterogeneous rows at one position follow each other: one of them
      // modelled makes the position modelled, and the first name holds.
      if (!scheme_.empty() && scheme_.back().chain == p.chain && scheme_.back().number == p.number &&
          scheme_.back().icode == p.icode) {
        // For example, SER without an author number followed by THR with one, both at A 27, leaves
        // a single entry named SER that counts as modelled, so finish() does not report it.
        scheme_.back().modelled = scheme_.back().modelled || p.modelled;
        return;
      }
      scheme_.push_back(std::move(p));
    } else if (table_ == kSequence) {
      const std::string entity(text(0));
      const std::string_view num = text(1);
      // Only the last sequence is compared, so the rows of one entity are expected to be adjacent.
      if (sequences_.empty() || sequences_.back().entity != entity) sequences_.push_back({entity, {}, {}});
      Sequence& seq = sequences_.back();
      // The first of heterogeneous entries at one number.
      if (!seq.residues.empty() && seq.last_num == num) return;
      // Numbers are compared as text: rows 5 MSE and 5 MET add MSE alone. The test for empty
      // residues above is needed because last_num starts empty and would equal a null number in
      // the first row.
      seq.last_num = std::string(num);
      seq.residues.emplace_back(text(2));
    } else if (table_ == kStrands) {
      strands_.emplace_back(std::string(text(0)), std::string(text(1)));
    }
  }

  void finish(Structure& s) const {
    s.lists_unmodelled = listed_;
    for (const Position& p : scheme_)
      if (!p.modelled) s.unmodelled.push_back({p.chain, 0, p.name, p.number, p.icode});
    for (const auto& [entity, strands] : strands_) {
      // An entity without a sequence declares nothing. The loop runs on after a match, so the last
      // sequence with the entity's id is the one used.
      const Sequence* seq = nullptr;
      for (const Sequence& q : sequences_)
        if (q.entity == entity) seq = &q;
      if (seq == nullptr) continue;
      // "A,B" or "A, B": author chain names hold no commas or blanks.
      std::size_t at = 0;
      // With "A, B" the first piece is [0, 1), "A"; the second is [2, 4), " B", trimmed to "B";
      // then at is 5, past the end, and the loop stops. Empty pieces, as in "A,,B", are passed
      // over.
      while (at < strands.size()) {
        std::size_t end = strands.find(',', at);
        if (end == std::string::npos) end = strands.size();
        std::string_view chain = std::string_view(strands).substr(at, end - at);
        while (!chain.empty() && IsBlank(chain.front())) chain.remove_prefix(1);
        while (!chain.empty() && IsBlank(chain.back())) chain.remove_suffix(1);
        if (!chain.empty()) s.declared.push_back({std::string(chain), seq->residues});
        at = end + 1;
      }
    }
  }

 private:
  enum Table { kNone, kScheme, kSequence, kStrands };
  struct Position {
    std::string chain;
    std::int32_t number = 0;
    char icode = ' ';
    Name name;
    bool modelled = false;
  };
  struct Sequence {
    std::string entity;
    std::vector<Name> residues;
    std::string last_num;
  };

  static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  // Finds the columns named; false when one of the required is absent.
  bool Index(const std::vector<std::string_view>& columns, std::initializer_list<std::string_view> names,
             std::initializer_list<int> required) {
    // index_ is shared by the three tables, so it is cleared for each. Entry c belongs to the c-th
    // name, and when a column occurs twice the first one holds.
    index_.fill(-1);
    int c = 0;
    for (std::string_view name : names) {
      for (std::size_t k = 0; k < columns.size(); ++k)
        if (index_[c] < 0 && CifSameTag(columns[k], name)) index_[c] = static_cast<int>(k);
      ++c;
    }
    for (int r : required)
      if (index_[r] < 0) return false;
    return true;
  }

  Table table_ = kNone;
  // Five entries, for the longest name list (_pdbx_poly_seq_scheme); a longer list needs a larger
  // array.
  std::array<int, 5> index_{};
  bool atom_site_here_ = false, done_ = false;
  bool listed_ = false;
  std::vector<Position> scheme_;
  std::vector<Sequence> sequences_;
  std::vector<std::pair<std::string, std::string>> strands_;  // entity, its author chains
};

// Keeps references to the path, dictionary and builder, which must outlive it. finish() is to be
// called once after the scan, and before the builder's own finish.
class AtomSiteReader : public CifTableSink {
 public:
  AtomSiteReader(const std::string& path, const Dictionary& dictionary, const ConsoleReading* console,
                 StructureBuilder& builder)
      : path_(path), dict_(dictionary), console_(console), builder_(builder) {}

  void begin_block(std::string_view /*name*/) override {
    if (console_ == nullptr) declared_.begin_block();
  }

  bool begin_table(std::string_view category, const std::vector<std::string_view>& columns,
                   std::int64_t line) override {
    in_atom_site_ = category == "_atom_site";  // the scanner hands over one at most
    if (!in_atom_site_) return console_ == nullptr && declared_.begin_table(category, columns);
    seen_ = true;
    if (console_ == nullptr) declared_.atom_site();
    index_.fill(-1);
    for (std::size_t k = 0; k < columns.size(); ++k)
      for (int c = 0; c < kColumnCount; ++c)
        if (index_[c] < 0 && CifSameTag(columns[k], kColumnNames[c])) index_[c] = static_cast<int>(k);
    // The coordinates are the only columns whose absence is an error here. Since they are checked
    // once, row() can use their indices without testing for -1.
    for (int c : {kX, kY, kZ})
      if (index_[c] < 0)
        throw Error(path_, line, "missing column _atom_site." + std::string(kColumnNames[c]));
    return true;
  }

  void row(const std::string_view* values, std::int64_t line) override {
    if (!in_atom_site_) {
      declared_.row(values);
      return;
    }
    // Set before anything else is read, because Present, Text, Either, FirstChar and Number work
    // on values_, and Number reports line_.
    values_ = values;
    line_ = line;
    AtomRecord r;
    r.line = line;

    // The label number steps in only where the author number is absent or null. An author value
    // that is present but not an integer skips the row, even if the label number is good.
    const std::string_view number = Either(kAuthSeq, kLabelSeq);
    if (number.empty() || !CifParseInt(number, r.number)) {
      Skip(no_number_, line);
      return;
    }
    for (int c : {kX, kY, kZ}) {
      const std::string_view raw = values[index_[c]];
      // Tested before Number, which throws for text that is not a number: a null coordinate costs
      // one row, a malformed one ends the parse.
      if (CifIsNull(raw)) {
        Skip(no_xyz_, line);
        return;
      }
      // The console program reads at float precision; the engine keeps the
      // double nearest the text.
      const double v = Number(raw, c);
      r.xyz[c - kX] = console_ != nullptr ? static_cast<float>(v) : v;
    }

    // A serial that is not an integer becomes 0 and the atom is kept.
    if (index_[kId] >= 0 && !CifParseInt(Text(kId), r.serial)) r.serial = 0;
    r.atom_name = Either(kAuthAtom, kLabelAtom);
    r.altloc = FirstChar(kAltId);
    r.res_name = Either(kAuthComp, kLabelComp);
    r.chain = Either(kAuthAsym, kLabelAsym);
    if (r.chain.empty()) r.chain = " ";  // as the PDB reader gives a blank chain column
    r.icode = FirstChar(kInsCode);
    // Without group_PDB (files of some programs), what the dictionary lacks
    // (waters, ligands) is taken for HETATM, as PDB files mark it.
    r.hetero = Present(kGroup) ? CifSameTag(Text(kGroup), "HETATM") : dict_.type_of(r.res_name) < 0;
    if (Present(kOccupancy)) r.occupancy = static_cast<float>(Number(values[index_[kOccupancy]], kOccupancy));
    if (Present(kBIso)) r.b_factor = static_cast<float>(Number(values[index_[kBIso]], kBIso));
    r.element = Text(kTypeSymbol);
    if (console_ != nullptr) {
      // As the console program reads PDB records: ATOM only, alternate
      // locations blank, A and 1, its hydrogen test (on the element) and
      // its naming table.
      if (r.hetero) return;
      // These returns come before the model handling below, so a model whose rows are all dropped
      // here is never started.
      if (r.altloc != ' ' && r.altloc != 'A' && r.altloc != '1') return;
      if (console_->hydrogen_test && !r.element.empty() && r.element.back() == 'H') return;
      // Nor does that record hold serials, elements, occupancies or B.
      r.serial = 0;
      // Cleared only now, since the hydrogen test above needs the element.
      r.element = "";
      r.occupancy = 1.0f;
      r.b_factor = 0.0f;
      if (console_->pdb_naming) {
        // The names are copied into member strings, which ToDictionaryNames can change in place
        // and whose memory is reused from row to row.
        res_.assign(r.res_name);
        atom_.assign(r.atom_name);
        pdbtext::ToDictionaryNames(res_, atom_);
        r.res_name = res_;
        r.atom_name = atom_;
      }
    }

    if (index_[kModel] >= 0) {
      std::int32_t model = 0;
      if (!CifParseInt(Text(kModel), model))
        throw Error(path_, line,
                    "pdbx_PDB_model_num value '" + std::string(Text(kModel)) + "' is not a number");
      // A model starts at each change of number, not once per distinct number: rows numbered 1, 1,
      // 2 start model 1, end it at the third row and start model 2, which finish() ends. Without
      // the column neither start_model nor end_model is called.
      if (!model_open_ || model != model_) {
        if (model_open_) builder_.end_model();
        builder_.start_model(model);
        model_open_ = true;
        model_ = model;
      }
    }
    builder_.add(r);
  }

  void finish(Diagnostics& diagnostics, Side side) {
    if (model_open_) builder_.end_model();
    if (!seen_) throw Error(path_, 0, "no _atom_site table: missing column _atom_site.Cartn_x");
    // Gives one diagnostic per cause, placed at the first row skipped for it, and none when the
    // count is zero.
    auto note = [&](const Skipped& s, const char* what) {
      if (s.count == 0) return;
      Diagnostic d;
      d.side = side;
      d.file = path_;
      d.line = s.first_line;
      d.text = std::to_string(s.count) + " _atom_site row" + (s.count == 1 ? "" : "s") + " without " + what +
               " skipped";
      diagnostics.push_back(std::move(d));
    };
    note(no_number_, "a residue number");
    note(no_xyz_, "coordinates");
  }

  // Engine rules: what the file declares beyond its atoms.
  void finish_declared(Structure& s) const {
    if (console_ == nullptr) declared_.finish(s);
  }

 private:
  struct Skipped {
    long count = 0;
    std::int64_t first_line = 0;
  };

  void Skip(Skipped& s, std::int64_t line) {
    // The count before the increment is tested, so only the first skip stores its line.
    if (s.count++ == 0) s.first_line = line;
  }
  // The index must be tested first: -1 would read before the start of the row.
  bool Present(int c) const { return index_[c] >= 0 && !CifIsNull(values_[index_[c]]); }
  // The column's text, empty when absent or null (never a null pointer:
  // names copy from it).
  std::string_view Text(int c) const {
    return Present(c) ? CifText(values_[index_[c]]) : std::string_view("");
  }
  // The author column, or else the label column.
  std::string_view Either(int author, int label) const {
    return Present(author) ? Text(author) : Text(label);
  }
  char FirstChar(int c) const {
    const std::string_view t = Text(c);
    return t.empty() ? ' ' : t.front();
  }
  double Number(std::string_view raw, int c) const {
    double v = 0;
    const std::string_view text = CifText(raw);
    if (!CifParseDouble(text, v))
      throw Error(path_, line_,
                  std::string(kColumnNames[c]) + " value '" + std::string(text) + "' is not a number");
    return v;
  }

  const std::string& path_;
  const Dictionary& dict_;
  const ConsoleReading* console_;  // the console program's reading, or none
  StructureBuilder& builder_;
  std::string res_, atom_;
  std::array<int, kColumnCount> index_{};
  // The row being read; set by row() and used only during that call.
  const std::string_view* values_ = nullptr;
  std::int64_t line_ = 0;
  bool seen_ = false;
  bool in_atom_site_ = false;
  DeclaredTables declared_;
  // Needed beside model_, whose initial 0 could also be a model number in the file.
  bool model_open_ = false;
  std::int32_t model_ = 0;
  Skipped no_number_, no_xyz_;
};

}  // namespace

Structure ParseMmcif(std::string_view text, const std::string& path, const Dictionary& dictionary,
                     const BuildOptions& options, Diagnostics& diagnostics, const ConsoleReading* console) {
  StructureBuilder builder(dictionary, options, path, console);
  AtomSiteReader reader(path, dictionary, console, builder);
  ScanCif(text, path, reader);
  // The reader must finish first, as that ends the last open model, but its notes are held here so
  // that they follow the builder's diagnostics.
  Diagnostics read;
  reader.finish(read, options.side);
  Structure s = builder.finish(diagnostics);
  reader.finish_declared(s);
  diagnostics.insert(diagnostics.end(), read.begin(), read.end());
  return s;
}

}  // namespace quorel
