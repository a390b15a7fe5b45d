// Fixed-column fields of PDB ATOM lines and the PDB naming rules, shared
// by every PDB reader and writer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quorel::pdbtext {

// Text of columns first..last (1-based, inclusive), cut at the line's end.
inline std::string_view Field(std::string_view line, std::size_t first, std::size_t last) {
  if (first > line.size()) return {};
  return line.substr(first - 1, last - first + 1);
}

// Splits text at LF, CR or CR LF; a byte-order mark at the start is
// skipped.
class LineSplitter {
 public:
  // A byte-order mark is skipped at the start of a file (first).
  LineSplitter(std::string_view text, bool first) : text_(text) {
    if (first && text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  }
  bool next(std::string_view& line) {
    const std::size_t n = text_.size();
    if (pos_ >= n) return false;
    const char* data = text_.data();
    const std::size_t start = pos_;
    // The next line feed and the next carriage return, each searched for
    // again only once passed: a file without CR is searched for one once.
    if (!known_ || lf_at_ < start) lf_at_ = Find('\n', start);
    if (!known_ || cr_at_ < start) cr_at_ = Find('\r', start);
    known_ = true;
    if (lf_at_ < cr_at_) {
      line = text_.substr(start, lf_at_ - start);
      pos_ = lf_at_ + 1;
    } else {
      line = text_.substr(start, cr_at_ - start);
      pos_ = cr_at_ + 1;
      if (pos_ < n && data[pos_] == '\n') ++pos_;
    }
    ++number_;
    return true;
  }
  std::int64_t number() const { return number_; }

 private:
  std::size_t Find(char c, std::size_t from) const {
    const void* p = std::memchr(text_.data() + from, c, text_.size() - from);
    return p != nullptr ? static_cast<std::size_t>(static_cast<const char*>(p) - text_.data()) : text_.size();
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t lf_at_ = 0, cr_at_ = 0;
  bool known_ = false;
  std::int64_t number_ = 0;
};

// An integer field as strtol (base 10) reads it: leading white space,
// optional sign, digits up to the first non-digit; no digits gives 0.
std::int32_t ReadInt(std::string_view field);

// A field that holds a number: not blank, only digits, points, signs and
// exponent letters once trimmed (what the engine's reader takes).
bool HoldsNumber(std::string_view field);

// The whole parts 0..9999 right-justified in 4 columns and the decimal
// parts 000..999: "%8.3f" of a value below 10^4 is whole[q / 1000], a
// point and part[q % 1000] for q its rounded thousandths, the sign put
// before the first digit. Made when compiled, shared by the writers.
struct FixedDigits {
  char whole[10000][4];
  char part[1000][3];
};

constexpr FixedDigits MakeFixedDigits() {
  FixedDigits t{};
  for (int w = 0; w < 10000; ++w) {
    int v = w;
    for (int k = 3; k >= 0; --k, v /= 10) t.whole[w][k] = k == 3 || v > 0 ? static_cast<char>('0' + v % 10) : ' ';
  }
  for (int p = 0; p < 1000; ++p) {
    t.part[p][0] = static_cast<char>('0' + p / 100);
    t.part[p][1] = static_cast<char>('0' + p / 10 % 10);
    t.part[p][2] = static_cast<char>('0' + p % 10);
  }
  return t;
}

inline constexpr FixedDigits kFixedDigits = MakeFixedDigits();

// Writes "%8.3f" of a value rounded to q thousandths (q < 10^7), negative
// or not, into out[0, 8); false when that text is wider than 8 columns.
inline bool WriteThousandths(std::uint32_t q, bool minus, char* out) {
  const std::uint32_t whole = q / 1000, part = q % 1000;
  const int digits = whole >= 1000 ? 4 : whole >= 100 ? 3 : whole >= 10 ? 2 : 1;
  if (digits + 4 + (minus ? 1 : 0) > 8) return false;
  const FixedDigits& t = kFixedDigits;
  std::memcpy(out, t.whole[whole], 4);
  if (minus) out[3 - digits] = '-';
  out[4] = '.';
  std::memcpy(out + 5, t.part[part], 3);
  return true;
}

// The quotient m / 10^D as a float, the one strtod's double rounds to.
// strtod's value rounded to a float is the float nearest m / 10^D. Below
// 2^20 no such quotient lies on a midpoint between floats (that needs
// 2^(24-e) to divide 10^D, so e >= 20), nor nearer to one than a part in
// 1000 * 2^24 of itself, while m times the rounded inverse is within two
// parts in 2^53: the product rounds to the same float as the exact
// quotient, and saves a division. Larger values divide (m and 10^D are
// exact doubles, so the quotient is strtod's double).
inline float FixedQuotient(std::uint32_t m, std::size_t decimals, bool minus) {
  constexpr double kScale[] = {1, 10, 100, 1000, 10000};
  constexpr double kInverse[] = {1, 0.1, 0.01, 0.001, 0.0001};
  const double v = m < (std::uint64_t{1} << 20) * static_cast<std::uint64_t>(kScale[decimals])
                       ? static_cast<double>(m) * kInverse[decimals]
                       : static_cast<double>(m) / kScale[decimals];
  return static_cast<float>(minus ? -v : v);
}

// ReadFixed for a field of exactly W characters with D decimals, the
// widths known when compiled (the coordinate and occupancy columns).
template <std::size_t W, std::size_t D>
inline bool ReadFixedWidth(const char* f, float& value) {
  constexpr std::size_t point = W - D - 1;
  if (f[point] != '.') return false;
  std::uint32_t m = 0;
  for (std::size_t k = point + 1; k < W; ++k) {
    const unsigned d = static_cast<unsigned char>(f[k]) - '0';
    if (d > 9) return false;
    m = m * 10 + d;
  }
  std::size_t k = 0;
  while (k < point && f[k] == ' ') ++k;
  bool minus = false;
  if (k < point && (f[k] == '+' || f[k] == '-')) minus = f[k++] == '-';
  if (k == point) return false;  // no digit before the point
  std::uint32_t whole = 0;
  for (; k < point; ++k) {
    const unsigned d = static_cast<unsigned char>(f[k]) - '0';
    if (d > 9) return false;
    whole = whole * 10 + d;
  }
  std::uint32_t scale = 1;
  for (std::size_t i = 0; i < D; ++i) scale *= 10;
  value = FixedQuotient(whole * scale + m, D, minus);
  return true;
}

// A field in the fixed layout the format's writers use: blanks, an
// optional sign and digits, a point, then exactly `decimals` digits ending
// the field ("  -1.234" with 3, "  1.00" with 2). Gives its ReadFloat
// value and true; false, touching nothing, for any other layout. The hot
// path of the readers: one pass, no strtod and no HoldsNumber scan.
bool ReadFixedAnyWidth(std::string_view field, std::size_t decimals, float& value);

inline bool ReadFixed(std::string_view field, std::size_t decimals, float& value) {
  // The coordinate and occupancy columns inline; other widths out of line.
  const std::size_t n = field.size();
  if (n == 8 && decimals == 3) return ReadFixedWidth<8, 3>(field.data(), value);
  if (n == 6 && decimals == 2) return ReadFixedWidth<6, 2>(field.data(), value);
  return ReadFixedAnyWidth(field, decimals, value);
}

// ReadFloat's reading of a field in any layout (ReadFloat tries the
// coordinate columns' own first).
float ReadFloatAnyLayout(std::string_view field);

// A floating-point field as strtod reads it, rounded to single precision;
// no number gives 0. Fixed-decimal forms are parsed directly (with the
// same, correctly rounded result), anything else by strtod; the coordinate
// columns' layout, 8 columns ending in .ddd, inline.
inline float ReadFloat(std::string_view field) {
  float value = 0.0f;
  if (field.size() == 8 && ReadFixedWidth<8, 3>(field.data(), value)) return value;
  return ReadFloatAnyLayout(field);
}

// A coordinate field read as the engine's reader reads it: false for a
// field that does not hold a number, else its ReadFloat value. The moved
// file is made by the same rule, so the atom moved is the atom compared.
inline bool ReadCoordinate(std::string_view field, float& value) {
  if (field.size() == 8 && ReadFixedWidth<8, 3>(field.data(), value)) return true;
  if (!HoldsNumber(field)) return false;
  value = ReadFloatAnyLayout(field);
  return true;
}

// A field of blanks then an optional minus and up to nine digits that end
// the field, the way the format's writers fill integer columns: its value
// and true (ReadInt's value). False, touching nothing, otherwise.
inline bool ReadPlainInt(std::string_view field, std::int32_t& value) {
  std::size_t k = 0;
  const std::size_t n = field.size();
  while (k < n && field[k] == ' ') ++k;
  const bool minus = k < n && field[k] == '-';
  if (minus) ++k;
  if (k == n || n - k > 9) return false;
  std::int32_t v = 0;
  for (; k < n; ++k) {
    const unsigned d = static_cast<unsigned char>(field[k]) - '0';
    if (d > 9) return false;
    v = v * 10 + static_cast<std::int32_t>(d);
  }
  value = minus ? -v : v;
  return true;
}

// The residue number field (columns 23-26): four characters, a letter
// followed by three digits or letters of the same case, are hybrid-36
// (A000 is 10000, a000 follows ZZZZ); anything else reads as ReadInt.
std::int32_t ReadResidueNumber(std::string_view field);

// A hybrid-36 field of `width` characters (a letter, then digits or
// letters of its case): its number, counted on from decimal_end (10^width);
// -1 when the field is not one.
std::int64_t DecodeHybrid36(std::string_view field, std::size_t width, std::int64_t decimal_end);

// A 5-column serial field in hybrid-36 (A0000 is 100000); anything else as ReadInt.
std::int32_t ReadSerial(std::string_view field);

// Atom name of PDB naming: columns 14-16 trimmed, column 13 appended, then
// trimmed again (1HD1 becomes HD11).
std::string PdbAtomName(std::string_view line);

// Atom name taken as it stands: columns 13-16 trimmed.
std::string CharmmAtomName(std::string_view line);

// PDB to dictionary naming: "H" becomes "HN", then the first matching row
// of the residue-specific table (SER/CYS HG, ILE CD1 and HD1x, the LEU
// delta swap, HIS to HSD). resName is the name as read.
void ToDictionaryNames(std::string& resName, std::string& atomName);

// Dictionary to PDB naming, the inverse table ("HN" to "H", HSD/HSE/HSP to
// HIS, ...), applied to copies by the standard writer.
void ToPdbNames(std::string& resName, std::string& atomName);

// The same table without copies, for the writers: res and atom are set to
// the names as written, views of the given names or of the table's texts.
void PdbNamesOf(std::string_view resName, std::string_view atomName, std::string_view& res,
                std::string_view& atom);

// An ATOM record of at least 54 characters.
bool IsAtomRecord(std::string_view line);
// Column 17 is blank, A or 1.
bool IsFirstAltLoc(std::string_view line);

// A name of at most 7 bytes packed into one integer: byte i in bits 8i..,
// the length in the top byte, so names compare as integers. Longer names
// get a key no packed name can equal.
using NameKey = std::uint64_t;
constexpr NameKey kNoName = ~NameKey{0};
constexpr NameKey PackName(const char* text, std::size_t size) {
  if (size > 7) return kNoName;
  NameKey key = static_cast<NameKey>(size) << 56;
  for (std::size_t i = 0; i < size; ++i)
    key |= static_cast<NameKey>(static_cast<unsigned char>(text[i])) << (8 * i);
  return key;
}
constexpr NameKey PackName(std::string_view text) { return PackName(text.data(), text.size()); }
std::size_t NameSize(NameKey key);
void UnpackName(NameKey key, std::string& out);
// The text of a packed name in place (bytes in memory order: little-endian
// machines); empty for the key of a name too long to pack.
inline std::string_view KeyView(const NameKey& key) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "packed names are read in memory order");
  const auto size = static_cast<std::size_t>(key >> 56);
  return size > 7 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(&key), size);
}

// The fields of one kept ATOM line, names packed.
struct AtomFields {
  NameKey resName;
  NameKey atomName;
  float xyz[3];
  std::int32_t resSeq;
  char chainID;
  char iCode;
};

// Reads the fields of an ATOM line of at least 54 characters; with
// pdbNaming the PDB atom-name rule and the name table, else names as
// written.
void ReadFields(std::string_view line, bool pdbNaming, AtomFields& rec);

}  // namespace quorel::pdbtext
