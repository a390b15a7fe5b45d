#include "formats/moved.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_set>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/error.h"
#include "core/pdb_text.h"
#include "formats/cif_number.h"
#include "formats/cif_scan.h"

namespace quorel {

namespace {

[[noreturn]] void Fail(const std::string& name, std::int64_t line, const std::string& cause) {
  if (name.empty()) throw Error(line > 0 ? "line " + std::to_string(line) + ": " + cause : cause);
  throw Error(name, line, cause);
}

using Sym = std::array<double, 6>;  // U11 U22 U33 U12 U13 U23

// R U R^T of a symmetric tensor.
Sym Rotate(const Mat3& R, const Sym& u) {
  const double U[3][3] = {{u[0], u[3], u[4]}, {u[3], u[1], u[5]}, {u[4], u[5], u[2]}};
  double RU[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) RU[i][j] += R.m[i][k] * U[k][j];
  double out[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) out[i][j] += RU[i][k] * R.m[j][k];
  return {out[0][0], out[1][1], out[2][2], out[0][1], out[0][2], out[1][2]};
}

// ---- PDB ----

std::string_view Trimmed(std::string_view f) {
  while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
  while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
  return f;
}

bool ReadField(std::string_view line, std::size_t first, std::size_t width, double& out) {
  return CifParseDouble(Trimmed(line.substr(first - 1, width)), out);  // no uncertainty in PDB columns
}

// A coordinate field as the PDB reader takes it, so the moved atom is
// the atom compared ("1+744" is 1, as strtod reads it).
bool ReadCoordinate(std::string_view line, std::size_t first, double& out) {
  return pdbtext::ReadCoordinate(line.substr(first - 1, 8), out);
}

// The heads and tails of "%8.3f" texts in four columns each: the whole
// part with its sign by sign and whole part ("   7", "1234"; "  -7",
// "-123"), a NUL first where the text would be wider than 8 columns
// (10^4 and more, -10^3 and less), so that one load both picks the head
// and tells it fits; and the point with the three decimals (".000" to
// ".999"). Made when compiled.
struct FixedHalves {
  static constexpr std::uint32_t kWholes = 1u << 14;  // above 10^4, a power of two
  char head[2][kWholes][4];
  char point[1000][4];
};

constexpr FixedHalves MakeFixedHalves() {
  FixedHalves t{};  // NUL where too wide
  for (int w = 0; w < 10000; ++w)
    for (int k = 0; k < 4; ++k) t.head[0][w][k] = pdbtext::kFixedDigits.whole[w][k];
  for (int w = 0; w < 1000; ++w) {
    const int digits = w >= 100 ? 3 : w >= 10 ? 2 : 1;
    for (int k = 0; k < 4; ++k) t.head[1][w][k] = pdbtext::kFixedDigits.whole[w][k];
    t.head[1][w][3 - digits] = '-';
  }
  for (int p = 0; p < 1000; ++p) {
    t.point[p][0] = '.';
    for (int k = 0; k < 3; ++k) t.point[p][1 + k] = pdbtext::kFixedDigits.part[p][k];
  }
  return t;
}

constexpr FixedHalves kFixedHalves = MakeFixedHalves();

// "%8.3f" of a value of q thousandths (q <= 10^7) and sign minus (0 or
// 1) in out[0, 8); false when wider.
[[gnu::always_inline]] inline bool PutThousandths(std::uint32_t q, std::uint32_t minus, char* out) {
  const char* head = kFixedHalves.head[minus][q / 1000];
  if (head[0] == '\0') return false;
  std::memcpy(out, head, 4);
  std::memcpy(out + 4, kFixedHalves.point[q % 1000], 4);
  return true;
}

// printf rounds the exact value of v * 1000 to an integer, ties to even.
// Below 1e7 the rounded product p of a = |v| is within half a unit of its
// last place of that value, and fma gives the rest exactly (the error of a
// product is a double): q, p rounded to nearest (ties to even), is the
// answer but where p lies on a half (f = p - q is +-0.5), where the rest
// decides. Out of the way: a half is rare.
[[gnu::noinline]] std::uint32_t OnHalf(double a, double p, std::uint32_t q, double f) {
  const double rest = std::fma(a, 1000.0, -p);  // a * 1000 = p + rest, exactly
  if (rest > 0 && f > 0) ++q;
  if (rest < 0 && f < 0) --q;
  return q;
}

// p rounded to the nearest integer, ties to even (p < 2^31): one
// conversion where the processor has it, in its rounding, which is to
// nearest.
std::uint32_t NearestInteger(double p) {
#if defined(__SSE2__)
  return static_cast<std::uint32_t>(_mm_cvtsd_si32(_mm_set_sd(p)));
#else
  return static_cast<std::uint32_t>(std::lrint(p));
#endif
}

// "%8.3f" of v when that text is 8 characters wide, without printf (the
// moved file's hot spot); false otherwise. The text is written as its two
// halves of four columns.
[[gnu::always_inline]] inline bool Fixed8x3(double v, char* out) {
  const double a = std::fabs(v);
  if (!(a < 10000.0)) return false;
  const double p = a * 1000.0;
  std::uint32_t q = NearestInteger(p);
  const double f = p - static_cast<double>(q);  // exact
  if (std::fabs(f) == 0.5) q = OnHalf(a, p, q, f);
  return PutThousandths(q, static_cast<std::uint32_t>(std::signbit(v)), out);
}

// Fixed8x3 of x and y at once, each lane as Fixed8x3 takes its value
// (one multiplication and one conversion for both): false when either
// does not fit, out then written in part.
[[gnu::always_inline]] inline bool Fixed8x3Pair(double x, double y, char* out) {
#if defined(__SSE2__)
  const __m128d v = _mm_set_pd(y, x);
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d a = _mm_andnot_pd(sign, v);
  if (_mm_movemask_pd(_mm_cmplt_pd(a, _mm_set1_pd(10000.0))) != 3) return false;  // NaN too
  const __m128d p = _mm_mul_pd(a, _mm_set1_pd(1000.0));
  const __m128i q = _mm_cvtpd_epi32(p);  // to nearest, ties to even
  const __m128d f = _mm_sub_pd(p, _mm_cvtepi32_pd(q));
  auto qx = static_cast<std::uint32_t>(_mm_cvtsi128_si32(q));
  auto qy = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(q, 1)));
  if (_mm_movemask_pd(_mm_cmpeq_pd(_mm_andnot_pd(sign, f), _mm_set1_pd(0.5))) != 0) {
    const double ax = std::fabs(x), ay = std::fabs(y);
    const double px = ax * 1000.0, py = ay * 1000.0;
    const double fx = px - static_cast<double>(qx), fy = py - static_cast<double>(qy);
    if (std::fabs(fx) == 0.5) qx = OnHalf(ax, px, qx, fx);
    if (std::fabs(fy) == 0.5) qy = OnHalf(ay, py, qy, fy);
  }
  const auto minus = static_cast<std::uint32_t>(_mm_movemask_pd(v));
  return PutThousandths(qx, minus & 1, out) && PutThousandths(qy, minus >> 1, out + 8);
#else
  return Fixed8x3(x, out) && Fixed8x3(y, out + 8);
#endif
}

// "%8.3f" of v where Fixed8x3 declines: written when 8 columns wide, an
// error otherwise. Out of the line's way, which then keeps no frame for it.
[[gnu::cold]] [[gnu::noinline]] void WideFixed8x3(double v, char* out, const std::string& name,
                                                  std::int64_t number) {
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%8.3f", v);
  if (n != 8 || !std::isfinite(v))
    Fail(name, number,
         "moved coordinate " + std::string(buf, static_cast<std::size_t>(n > 0 ? n : 0)) +
             " does not fit the 8 columns of PDB coordinates");
  std::memcpy(out, buf, 8);
}

// known: the record's coordinates as the reader took them, if it did.
void MovePdbLine(char* line, std::size_t size, const Transform& motion, const std::string& name,
                 std::int64_t number, const Vec3* known) {
  const std::string_view record(line, size < 6 ? size : 6);
  const std::string_view text(line, size);
  if ((record == "ATOM  " || record == "HETATM") && size >= 54) {
    // The reader's coordinates are read where they lie, not copied first.
    Vec3 read;
    if (known == nullptr) {
      for (int c = 0; c < 3; ++c)
        // The reader skips such a record: it stays as it is.
        if (!ReadCoordinate(text, 31 + 8 * static_cast<std::size_t>(c), read[c])) return;
      known = &read;
    }
    const Vec3 moved = motion.apply(*known);
    // 31-38 x, 39-46 y, 47-54 z: %8.3f each.
    if (!Fixed8x3(moved.x, line + 30)) WideFixed8x3(moved.x, line + 30, name, number);
    if (!Fixed8x3(moved.y, line + 38)) WideFixed8x3(moved.y, line + 38, name, number);
    if (!Fixed8x3(moved.z, line + 46)) WideFixed8x3(moved.z, line + 46, name, number);
  } else if (record == "ANISOU" && size >= 70) {
    Sym u{};
    for (std::size_t k = 0; k < 6; ++k)
      if (!ReadField(text, 29 + 7 * k, 7, u[k])) return;
    const Sym r = Rotate(motion.R, u);
    char buf[64];
    for (std::size_t k = 0; k < 6; ++k) {
      // 29-35 U11, 36-42 U22, 43-49 U33, 50-56 U12, 57-63 U13, 64-70 U23: %7d each.
      const long v = std::lround(r[k]);
      const int n = std::snprintf(buf, sizeof buf, "%7ld", v);
      if (n != 7) Fail(name, number, "rotated ANISOU value " + std::string(buf) + " does not fit 7 columns");
      std::memcpy(line + 28 + 7 * k, buf, 7);
    }
  }
}

// A record's name, its first six columns without trailing blanks, as the
// reader takes it.
std::string_view RecordName(std::string_view line) {
  std::string_view name = line.substr(0, 6);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

// The first line of a compared model's atoms in its file, 0 when unknown.
std::int64_t FirstLine(const Structure& model) {
  std::int64_t first = 0;
  for (const Atom& a : model.atoms)
    if (a.line > 0 && (first == 0 || a.line < first)) first = a.line;
  return first;
}

// A CONECT record whose serials are all those of atoms in the text.
bool ConnectsKeptAtoms(std::string_view line, const std::unordered_set<std::string_view>& serials) {
  for (std::size_t first = 7; first <= 27; first += 5) {
    const std::string_view serial = Trimmed(pdbtext::Field(line, first, first + 4));
    if (!serial.empty() && serials.count(serial) == 0) return false;
  }
  return true;
}

// A line whose columns a motion rewrites (MovePdbLine): an atom record or
// an ANISOU record, as long as the coordinates' columns at least.
bool HoldsMovedColumns(std::string_view content) {
  if (content.size() < 54) return false;
  const std::string_view record = content.substr(0, 6);
  return record == "ATOM  " || record == "HETATM" || record == "ANISOU";
}

// The coordinates the reader took from each line of its text, asked for
// line by line in the text's order: a cursor over its atoms, which the
// reader keeps in the order of their lines as a rule. An atom out of that
// order is not found, and its line is read again: the same double, as
// the reader reads it.
class KnownCoordinates {
 public:
  explicit KnownCoordinates(const Structure* read) {
    if (read == nullptr || read->atoms.size() != read->coords.size()) return;
    next_ = read->atoms.data();
    end_ = next_ + read->atoms.size();
    coords_ = read->coords.data();
  }

  static constexpr std::size_t kNone = ~std::size_t{0};

  // The atom of line number, kNone when none; number above every one
  // asked before.
  std::size_t index(std::int64_t number) {
    for (; next_ != end_ && next_->line < number; ++next_) ++index_;
    return next_ != end_ && next_->line == number ? index_ : kNone;
  }
  // Its coordinates, nullptr when none.
  const Vec3* at(std::int64_t number) {
    const std::size_t i = index(number);
    return i != kNone ? coords_ + i : nullptr;
  }

 private:
  const Atom* next_ = nullptr;
  const Atom* end_ = nullptr;
  std::size_t index_ = 0;  // of next_
  const Vec3* coords_ = nullptr;
};

// One model of a PDB text: every line outside MODEL ... ENDMDL blocks, and
// the block holding the model's first atom (first: its line). A block
// that may hold it (begun before that line) is copied, and cut again when
// it ends short of it; the later ones are passed. Once a block is left
// out, CONECT records naming a serial no atom kept has are dropped, and
// MASTER (its counts no longer hold).
std::string MovePdbModel(std::string_view text, const Transform& motion, const std::string& name,
                         const Structure* read, std::int64_t first, bool whole_if_first) {
  KnownCoordinates known(read);
  std::string out;
  out.reserve(text.size());
  struct Span {
    std::size_t at, size;
  };
  std::vector<Span> last;  // CONECT and MASTER records copied, in out
  bool in_block = false, holds_first = false, passing = false, whole = false, dropped = false;
  std::size_t block_at = 0, blocks = 0;
  const auto end_block = [&] {
    if (in_block && !whole && !holds_first && !passing) {
      out.resize(block_at);
      while (!last.empty() && last.back().at >= block_at) last.pop_back();
    }
    dropped = dropped || (in_block && !whole && !holds_first);
    in_block = false;
  };
  pdbtext::LineSplitter lines(text, true);
  std::string_view content;
  bool started = false;
  while (lines.next(content)) {
    const std::int64_t number = lines.number();
    const auto at = static_cast<std::size_t>(content.data() - text.data());
    if (!started) out.append(text, 0, at);  // a byte-order mark
    started = true;
    // The line with its line end (LF, CR or CR LF).
    std::size_t end = at + content.size();
    if (end < text.size()) end += text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
    const std::string_view record = RecordName(content);
    if (record == "MODEL") {
      end_block();
      in_block = true;
      holds_first = false;
      ++blocks;
      block_at = out.size();
      passing = !whole && number > first;
    }
    if (number == first) {
      holds_first = in_block;
      if (whole_if_first && blocks <= 1) whole = true;
    }
    const bool copy = !in_block || whole || !passing;
    if (record == "ENDMDL") {
      if (copy) out.append(text, at, end - at);
      end_block();
      continue;
    }
    if (!copy) continue;
    if (record == "CONECT" || record == "MASTER") last.push_back({out.size(), end - at});
    out.append(text, at, end - at);
    if (HoldsMovedColumns(content)) {
      MovePdbLine(out.data() + (out.size() - (end - at)), content.size(), motion, name, number,
                  known.at(number));
    }
  }
  end_block();
  if (!dropped || whole || last.empty()) return out;
  // CONECT and MASTER decided now that the atoms kept are known.
  std::unordered_set<std::string_view> serials;
  pdbtext::LineSplitter kept(out, true);
  while (kept.next(content)) {
    const std::string_view record = RecordName(content);
    if (record == "ATOM" || record == "HETATM") serials.insert(Trimmed(pdbtext::Field(content, 7, 11)));
  }
  std::string result;
  result.reserve(out.size());
  std::size_t from = 0;
  for (const Span& s : last) {
    std::string_view line(out.data() + s.at, s.size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (RecordName(line) == "CONECT" && ConnectsKeptAtoms(line, serials)) continue;
    result.append(out, from, s.at - from);
    from = s.at + s.size;
  }
  result.append(out, from, std::string_view::npos);
  return result;
}

// The 24 columns of the moved coordinates of every atom read, made in one
// pass over the atoms before the lines are walked, so that the work of an
// atom waits on no line before it. An atom whose coordinates do not fit
// their columns has a NUL first: it is moved with its line, which then
// names it.
std::unique_ptr<char[]> MovedColumns(const Structure& read, const Transform& motion) {
  const std::size_t n = read.coords.size();
  std::unique_ptr<char[]> columns(new char[24 * n]);  // each written below
  char* at = columns.get();
  for (std::size_t i = 0; i < n; ++i, at += 24) {
    const Vec3 moved = motion.apply(read.coords[i]);
    const bool fits = Fixed8x3Pair(moved.x, moved.y, at) && Fixed8x3(moved.z, at + 16);
    if (!fits) at[0] = '\0';
  }
  return columns;
}

// Every model of a PDB text: the records' coordinates rewritten where they
// stand (a rewrite changes no line end, so the lines stay as they were).
void MovePdbWhole(std::string& out, const Transform& motion, const std::string& name, const Structure* read) {
  KnownCoordinates known(read);
  const std::unique_ptr<char[]> columns = read != nullptr ? MovedColumns(*read, motion) : nullptr;
  const std::string_view text(out);
  char* const patched = out.data();
  // Lines as the reader splits them (LF, CR or CR LF, a byte-order mark
  // first skipped), so that line numbers and records agree with it.
  pdbtext::LineSplitter lines(text, true);
  std::string_view content;
  while (lines.next(content)) {
    const std::int64_t number = lines.number();
    if (!HoldsMovedColumns(content)) continue;
    char* const line = patched + (content.data() - text.data());
    const std::size_t atom = known.index(number);
    if (atom == KnownCoordinates::kNone)
      MovePdbLine(line, content.size(), motion, name, number, nullptr);
    else if (columns[24 * atom] != '\0')
      std::memcpy(line + 30, &columns[24 * atom], 24);  // 31-54: x, y, z
    else
      MovePdbLine(line, content.size(), motion, name, number, &read->coords[atom]);
  }
}

std::string MovePdb(std::string_view text, const Transform& motion, const std::string& name,
                    const Structure* read, const MovedModels& models) {
  const std::int64_t first = models.model != nullptr ? FirstLine(*models.model) : 0;
  if (first > 0) return MovePdbModel(text, motion, name, read, first, models.whole_if_first);
  std::string out(text);
  MovePdbWhole(out, motion, name, read);
  return out;
}

// ---- mmCIF ----

struct Replacement {
  std::size_t at, size;            // the raw token in the text
  std::size_t text_at, text_size;  // its new text in Mover::texts_
  int block;                       // the data block of its table
};

class CifMover : public CifTableSink {
 public:
  CifMover(std::string_view text, const Transform& motion, const std::string& name, const MovedModels& models)
      : text_(text), motion_(motion), name_(name), whole_if_first_(models.whole_if_first) {
    if (models.model == nullptr) return;
    first_ = FirstLine(*models.model);
    for (const Atom& a : models.model->atoms) last_ = std::max(last_, a.line);
    if (!models.model->models.empty()) serial_ = models.model->models.front().serial;
  }

  void begin_block(std::string_view) override {
    ++block_;
    aniso_done_ = false;
  }

  bool begin_table(std::string_view category, const std::vector<std::string_view>& columns,
                   std::int64_t) override {
    table_ = kNone;
    if (category == "_atom_site") {  // the scanner hands over one at most
      atom_site_block_ = block_;
      if (Find(columns, {"Cartn_x", "Cartn_y", "Cartn_z"}, xyz_)) table_ = kAtomSite;
      model_column_ = Column(columns, "pdbx_PDB_model_num");
      id_column_ = Column(columns, "id");
      row_size_ = columns.size();
    } else if (category == "_atom_site_anisotrop" && !aniso_done_) {
      aniso_done_ = true;
      const bool u = Find(columns, {"U[1][1]", "U[2][2]", "U[3][3]", "U[1][2]", "U[1][3]", "U[2][3]"}, u_);
      const bool b = Find(columns, {"B[1][1]", "B[2][2]", "B[3][3]", "B[1][2]", "B[1][3]", "B[2][3]"}, b_);
      if (!u) u_[0] = -1;
      if (!b) b_[0] = -1;
      if (u || b) table_ = kAniso;
      aniso_id_column_ = Column(columns, "id");
      row_size_ = columns.size();
    }
    return table_ != kNone;
  }

  void row(const std::string_view* values, std::int64_t line) override {
    if (table_ == kAtomSite) {
      if (first_ > 0 && model_column_ >= 0 && !whole_ && !Kept(values, line)) return;
      Vec3 x;
      for (int c = 0; c < 3; ++c) {
        const std::string_view raw = values[xyz_[static_cast<std::size_t>(c)]];
        if (CifIsNull(raw)) return;  // the reader skips this row too
        x[c] = Number(raw, line);
      }
      const Vec3 moved = motion_.apply(x);
      for (int c = 0; c < 3; ++c) {
        const std::string_view raw = values[xyz_[static_cast<std::size_t>(c)]];
        Put(raw, moved[c], 3);
      }
    } else if (table_ == kAniso) {
      if (first_ > 0 && aniso_id_column_ >= 0)
        aniso_rows_.push_back({RowSpan(values), values[aniso_id_column_], block_});
      if (u_[0] >= 0) Tensor(values, u_, 4, line);
      if (b_[0] >= 0) Tensor(values, b_, 2, line);
    }
  }

  std::string result() {
    // Values come column by column in the motion's order (x, y, z; U11,
    // U22, ...), which a table may not share: splice in text order.
    // One model: the rows of the others are cut out, and the anisotropic
    // rows of atoms no longer there (once a row has been).
    if (!whole_ && !left_out_.empty()) {
      std::unordered_set<std::string_view> ids;
      for (const CutRow& r : left_out_) {
        replacements_.push_back({r.span.at, r.span.size, 0, 0, atom_site_block_});
        ids.insert(r.id);
      }
      for (const AnisoRow& r : aniso_rows_)
        if (ids.count(r.id) != 0) replacements_.push_back({r.span.at, r.span.size, 0, 0, r.block});
    }
    // A row cut out comes before the values in it, which are then passed.
    std::sort(replacements_.begin(), replacements_.end(), [](const Replacement& a, const Replacement& b) {
      return a.at < b.at || (a.at == b.at && a.size > b.size);
    });
    std::string out;
    out.reserve(text_.size() + texts_.size());
    std::size_t at = 0;
    for (const Replacement& r : replacements_) {
      // The anisotropic values of another block are not this structure's.
      if (r.block != atom_site_block_ || r.at < at) continue;
      out.append(text_, at, r.at - at);
      out.append(texts_, r.text_at, r.text_size);
      at = r.at + r.size;
    }
    out.append(text_, at, std::string_view::npos);
    return out;
  }

 private:
  enum Table { kNone, kAtomSite, kAniso };

  struct Span {
    std::size_t at, size;
  };

  static int Column(const std::vector<std::string_view>& columns, std::string_view name) {
    for (std::size_t k = 0; k < columns.size(); ++k)
      if (CifSameTag(columns[k], name)) return static_cast<int>(k);
    return -1;
  }

  // The text of a row to cut out: its values, and when it fills its lines
  // alone, those lines with their line ends (no blank line stays).
  Span RowSpan(const std::string_view* values) const {
    const auto begin = static_cast<std::size_t>(values[0].data() - text_.data());
    const std::string_view& last = values[row_size_ - 1];
    auto end = static_cast<std::size_t>(last.data() - text_.data()) + last.size();
    std::size_t from = begin;
    while (from > 0 && (text_[from - 1] == ' ' || text_[from - 1] == '\t')) --from;
    while (end < text_.size() && (text_[end] == ' ' || text_[end] == '\t')) ++end;
    const bool line_start = from == 0 || text_[from - 1] == '\n' || text_[from - 1] == '\r';
    if (!line_start) return {begin, end - begin};
    if (end < text_.size() && text_[end] == '\r') ++end;
    if (end < text_.size() && text_[end] == '\n') ++end;
    return {from, end - from};
  }

  // Whether an _atom_site row stays in the copy of one model: the rows of
  // the run of the model's pdbx_PDB_model_num that holds its atoms (the
  // rows from its first atom to its last, and those of its number just
  // before and after). Rows before the first atom wait in run_ until the
  // run is known. Whole: the run is the text's first, under whole_if_first.
  bool Kept(const std::string_view* values, std::int64_t line) {
    std::int32_t model = 0;
    const bool numbered = CifParseInt(CifText(values[model_column_]), model);
    const bool same = run_started_ && numbered == run_numbered_ && (!numbered || model == run_model_);
    run_started_ = true;
    const CutRow row{RowSpan(values), id_column_ >= 0 ? values[id_column_] : std::string_view()};
    const bool of_model = numbered && model == serial_;
    if (!reached_ && (line < first_ || !of_model)) {
      if (!same) Cut();
      run_numbered_ = numbered;
      run_model_ = model;
      run_.push_back(row);
      return true;
    }
    if (!reached_) {
      reached_ = true;
      if (!same) Cut();
      run_.clear();
      run_numbered_ = numbered;
      run_model_ = model;
      if (whole_if_first_ && !earlier_run_) {
        whole_ = true;
        return true;
      }
    }
    // Rows sharing the last atom's line may be of the next model.
    if (line < last_ || (!past_ && of_model)) return true;
    past_ = true;
    left_out_.push_back(row);
    return false;
  }

  // The rows waiting are of an earlier run.
  void Cut() {
    earlier_run_ = earlier_run_ || !run_.empty();
    left_out_.insert(left_out_.end(), run_.begin(), run_.end());
    run_.clear();
  }

  template <std::size_t N>
  static bool Find(const std::vector<std::string_view>& columns, const std::array<std::string_view, N>& names,
                   std::array<int, N>& index) {
    for (std::size_t c = 0; c < N; ++c) {
      index[c] = -1;
      for (std::size_t k = 0; k < columns.size(); ++k)
        if (CifSameTag(columns[k], names[c])) {
          index[c] = static_cast<int>(k);
          break;
        }
      if (index[c] < 0) return false;
    }
    return true;
  }

  double Number(std::string_view raw, std::int64_t line) const {
    double v = 0;
    if (!CifParseDouble(CifText(raw), v))
      Fail(name_, line, "value '" + std::string(raw) + "' is not a number");
    return v;
  }

  void Tensor(const std::string_view* values, const std::array<int, 6>& index, int min_decimals,
              std::int64_t line) {
    Sym u{};
    for (std::size_t k = 0; k < 6; ++k) {
      const std::string_view raw = values[index[k]];
      if (CifIsNull(raw)) return;
      u[k] = Number(raw, line);
    }
    const Sym r = Rotate(motion_.R, u);
    for (std::size_t k = 0; k < 6; ++k) {
      const std::string_view raw = values[index[k]];
      Put(raw, r[k], min_decimals);
    }
  }

  // Writes value in place of raw with min_decimals decimals, or the
  // original's count where it has more; trailing zeros beyond the
  // original's count are dropped, as the writer of the file dropped them.
  void Put(std::string_view raw, double value, int min_decimals) {
    const std::string_view original = CifNumberPart(CifText(raw));
    const int decimals = CifDecimals(original);
    const bool point = original.find('.') != std::string_view::npos;
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%.*f", std::max(min_decimals, decimals), value);
    if (n <= 0 || n >= static_cast<int>(sizeof buf)) Fail(name_, 0, "moved value out of range");
    for (int kept = std::max(min_decimals, decimals); kept > decimals && buf[n - 1] == '0'; --kept) --n;
    if (buf[n - 1] == '.' && !point) --n;
    const auto at = static_cast<std::size_t>(raw.data() - text_.data());
    replacements_.push_back({at, raw.size(), texts_.size(), static_cast<std::size_t>(n), block_});
    texts_.append(buf, static_cast<std::size_t>(n));
  }

  std::string_view text_;
  const Transform& motion_;
  const std::string& name_;
  Table table_ = kNone;
  int block_ = 0, atom_site_block_ = -1;
  bool aniso_done_ = false;
  std::array<int, 3> xyz_{};
  std::array<int, 6> u_{}, b_{};
  // One model: the lines of its first and last atoms, the model and id
  // columns, the run of rows the last row is in, the rows cut out, and
  // the anisotropic rows with their ids.
  std::int64_t first_ = 0, last_ = 0;
  std::int32_t serial_ = 0;
  bool whole_if_first_ = false;
  int model_column_ = -1, id_column_ = -1, aniso_id_column_ = -1;
  std::size_t row_size_ = 0;
  bool whole_ = false, earlier_run_ = false, reached_ = false, past_ = false, run_started_ = false;
  bool run_numbered_ = false;
  std::int32_t run_model_ = 0;
  struct CutRow {
    Span span;
    std::string_view id;
  };
  std::vector<CutRow> run_, left_out_;
  struct AnisoRow {
    Span span;
    std::string_view id;
    int block;
  };
  std::vector<AnisoRow> aniso_rows_;
  std::vector<Replacement> replacements_;
  std::string texts_;
};

// A text read as one model is its model: copied whole, at full speed.
MovedModels KeptModels(const Structure* read, const MovedModels& models) {
  return read != nullptr && read->models.size() <= 1 ? MovedModels{nullptr, models.whole_if_first} : models;
}

}  // namespace

std::string MoveOwnText(std::string&& original_text, Format format, const Transform& motion,
                        const std::string& name, const Structure* read, const MovedModels& models) {
  const MovedModels kept = KeptModels(read, models);
  if (format != Format::kPdb || (kept.model != nullptr && FirstLine(*kept.model) > 0))
    return MoveText(original_text, format, motion, name, read, models);
  if (!motion.is_finite()) Fail(name, 0, "the motion is not finite");
  std::string out = std::move(original_text);
  MovePdbWhole(out, motion, name, read);
  return out;
}

std::string MoveText(std::string_view original_text, Format format, const Transform& motion,
                     const std::string& name, const Structure* read, const MovedModels& models) {
  if (!motion.is_finite()) Fail(name, 0, "the motion is not finite");
  const MovedModels kept = KeptModels(read, models);
  switch (format) {
    case Format::kPdb:
      return MovePdb(original_text, motion, name, read, kept);
    case Format::kMmcif: {
      CifMover mover(original_text, motion, name, kept);
      ScanCif(original_text, name, mover);
      return mover.result();
    }
    case Format::kUnknown:
      break;
  }
  Fail(name, 0, "neither PDB nor mmCIF: nothing to move");
}

}  // namespace quorel
