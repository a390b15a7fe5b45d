#include "core/pdb_text.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace quorel::pdbtext {

namespace {

bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Copies a field into a NUL-terminated buffer, so that the C library stops
// at the field's end (or at a NUL byte inside it, as it would in the line).
template <std::size_t N>
const char* Terminated(std::string_view field, char (&buf)[N]) {
  const std::size_t n = field.size() < N - 1 ? field.size() : N - 1;
  std::memcpy(buf, field.data(), n);
  buf[n] = '\0';
  return buf;
}

constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
                             1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

}  // namespace

std::int32_t ReadInt(std::string_view field) {
  // Read in place: a NUL byte is no digit, so it ends the number as it
  // would end strtol's reading of the line.
  std::size_t i = 0;
  const std::size_t n = field.size();
  while (i < n && IsCSpace(field[i])) ++i;
  bool negative = false;
  if (i < n && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  // Past the range of a long, strtol gives LONG_MAX (LONG_MIN when negative).
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t value = 0;
  // Eighteen digits cannot pass the range; only longer runs are checked.
  const std::size_t first = i;
  for (; i < n && field[i] >= '0' && field[i] <= '9'; ++i) {
    const auto digit = static_cast<std::uint64_t>(field[i] - '0');
    value = i - first < 18 || value <= (limit - digit) / 10 ? value * 10 + digit : limit;
  }
  const std::int64_t v = negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
  return static_cast<std::int32_t>(v);
}

bool ReadFixedAnyWidth(std::string_view field, std::size_t decimals, float& value) {
  const std::size_t n = field.size();
  if (decimals < 1 || decimals > 4 || n < decimals + 2 || n > 9 || field[n - decimals - 1] != '.') return false;
  std::size_t k = 0;
  while (k < n - decimals - 1 && field[k] == ' ') ++k;
  bool minus = false;
  if (k < n - decimals - 1 && (field[k] == '+' || field[k] == '-')) minus = field[k++] == '-';
  if (k == n - decimals - 1) return false;  // no digit before the point
  std::uint32_t m = 0;
  for (; k < n; ++k) {
    if (k == n - decimals - 1) continue;
    const unsigned d = static_cast<unsigned char>(field[k]) - '0';
    if (d > 9) return false;
    m = m * 10 + d;
  }
  value = FixedQuotient(m, decimals, minus);
  return true;
}

float ReadFloatAnyLayout(std::string_view field) {
  // Fast path, read from the field in place: [blanks][sign]digits[.digits]
  // ending the field or followed by a blank or a NUL byte (where strtod
  // stops as well). m / 10^k with both exact in a double is the correctly
  // rounded quotient, the same double strtod gives.
  const std::size_t n = field.size();
  std::size_t i = 0;
  while (i < n && field[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  std::uint64_t mantissa = 0;
  int digits = 0;
  int decimals = 0;
  for (; i < n && field[i] >= '0' && field[i] <= '9'; ++i, ++digits)
    mantissa = mantissa * 10 + static_cast<unsigned>(field[i] - '0');
  if (i < n && field[i] == '.') {
    for (++i; i < n && field[i] >= '0' && field[i] <= '9'; ++i, ++digits, ++decimals)
      mantissa = mantissa * 10 + static_cast<unsigned>(field[i] - '0');
  }
  if (digits > 0 && digits <= 15 && (i == n || field[i] == ' ' || field[i] == '\0')) {
    const double value = static_cast<double>(mantissa) / kPow10[decimals];
    return static_cast<float>(negative ? -value : value);
  }
  char buf[64];
  return static_cast<float>(std::strtod(Terminated(field, buf), nullptr));
}


namespace {

struct NameRow {
  const char* res;
  const char* from;
  const char* to;
};

// Residue-specific renames, PDB naming to dictionary naming; the writer
// uses the same rows the other way.
constexpr NameRow kNameRows[] = {
    {"SER", "HG", "HG1"},     {"ILE", "CD1", "CD"},     {"ILE", "HD11", "HD1"},
    {"ILE", "HD12", "HD2"},   {"ILE", "HD13", "HD3"},   {"LEU", "CD1", "CD2"},
    {"LEU", "CD2", "CD1"},    {"LEU", "HD11", "HD21"},  {"LEU", "HD12", "HD22"},
    {"LEU", "HD13", "HD23"},  {"LEU", "HD21", "HD11"},  {"LEU", "HD22", "HD12"},
    {"LEU", "HD23", "HD13"},  {"CYS", "HG", "HG1"},
};

}  // namespace

void ToPdbNames(std::string& resName, std::string& atomName) {
  std::string_view res;
  std::string_view atom;
  PdbNamesOf(resName, atomName, res, atom);
  // The views point into the names or into the table; copy before assigning.
  std::string newRes(res);
  std::string newAtom(atom);
  resName = std::move(newRes);
  atomName = std::move(newAtom);
}


bool IsAtomRecord(std::string_view line) { return line.size() >= 54 && line.substr(0, 4) == "ATOM"; }

bool IsFirstAltLoc(std::string_view line) {
  const char alt = line[16];
  return alt == ' ' || alt == 'A' || alt == '1';
}


std::size_t NameSize(NameKey key) { return static_cast<std::size_t>(key >> 56); }

void UnpackName(NameKey key, std::string& out) {
  char text[7];
  const std::size_t size = NameSize(key);
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((key >> (8 * i)) & 0xff);
  out.assign(text, size);
}

// Columns first..last (1-based) of a line long enough to hold them,
// trimmed of blanks, packed.
NameKey TrimmedKey(std::string_view line, std::size_t first, std::size_t last) {
  std::size_t b = first - 1;
  std::size_t e = last;
  while (b < e && line[b] == ' ') ++b;
  while (e > b && line[e - 1] == ' ') --e;
  return PackName(line.data() + b, e - b);
}

// Appends one byte to a packed name of at most 6 bytes.
NameKey AppendByte(NameKey key, char c) {
  const std::size_t size = NameSize(key);
  key &= (NameKey{1} << 56) - 1;
  key |= static_cast<NameKey>(static_cast<unsigned char>(c)) << (8 * size);
  return key | (static_cast<NameKey>(size + 1) << 56);
}

// The PDB atom-name rule on packed names: columns 14-16 trimmed, then
// column 13 unless it is a blank (a trailing blank would be trimmed away,
// and a leading one can only stand before an empty rest).
NameKey PdbAtomKey(std::string_view line) {
  const NameKey rest = TrimmedKey(line, 14, 16);
  return line[12] == ' ' ? rest : AppendByte(rest, line[12]);
}

struct KeyRow {
  NameKey res;
  NameKey from;
  NameKey to;
};

constexpr KeyRow PackRow(const NameRow& row) {
  return {PackName(std::string_view(row.res)), PackName(std::string_view(row.from)),
          PackName(std::string_view(row.to))};
}

constexpr KeyRow kKeyRows[] = {
    PackRow(kNameRows[0]),  PackRow(kNameRows[1]),  PackRow(kNameRows[2]),  PackRow(kNameRows[3]),
    PackRow(kNameRows[4]),  PackRow(kNameRows[5]),  PackRow(kNameRows[6]),  PackRow(kNameRows[7]),
    PackRow(kNameRows[8]),  PackRow(kNameRows[9]),  PackRow(kNameRows[10]), PackRow(kNameRows[11]),
    PackRow(kNameRows[12]), PackRow(kNameRows[13]),
};
static_assert(sizeof kKeyRows / sizeof kKeyRows[0] == sizeof kNameRows / sizeof kNameRows[0],
              "every name row has its packed form");

constexpr NameKey kKeyH = PackName("H", 1);
constexpr NameKey kKeyHN = PackName("HN", 2);
constexpr NameKey kKeyHIS = PackName("HIS", 3);
constexpr NameKey kKeyHSD = PackName("HSD", 3);
constexpr NameKey kKeyHSE = PackName("HSE", 3);
constexpr NameKey kKeyHSP = PackName("HSP", 3);

// ToDictionaryNames on packed names.
void ToDictionaryKeys(NameKey& res, NameKey& atom) {
  if (atom == kKeyH) atom = kKeyHN;
  for (const KeyRow& row : kKeyRows) {
    if (res == row.res && atom == row.from) {
      atom = row.to;
      return;
    }
  }
  if (res == kKeyHIS) res = kKeyHSD;
}


void ReadFields(std::string_view line, bool pdbNaming, AtomFields& rec) {
  rec.resName = TrimmedKey(line, 18, 21);
  if (pdbNaming) {
    rec.atomName = PdbAtomKey(line);
    ToDictionaryKeys(rec.resName, rec.atomName);
  } else {
    rec.atomName = TrimmedKey(line, 13, 16);
  }
  rec.chainID = line[21];
  rec.resSeq = ReadResidueNumber(line.substr(22, 4));
  rec.iCode = line[26];
  rec.xyz[0] = ReadFloat(line.substr(30, 8));
  rec.xyz[1] = ReadFloat(line.substr(38, 8));
  rec.xyz[2] = ReadFloat(line.substr(46, 8));
}



std::string PdbAtomName(std::string_view line) {
  std::string name;
  UnpackName(PdbAtomKey(line), name);
  return name;
}

std::string CharmmAtomName(std::string_view line) {
  std::string name;
  UnpackName(TrimmedKey(line, 13, 16), name);
  return name;
}

void ToDictionaryNames(std::string& resName, std::string& atomName) {
  // A name too long for a key matches no rule and stays as it is.
  NameKey res = PackName(resName);
  NameKey atom = PackName(atomName);
  ToDictionaryKeys(res, atom);
  if (res != kNoName) UnpackName(res, resName);
  if (atom != kNoName) UnpackName(atom, atomName);
}

void PdbNamesOf(std::string_view resName, std::string_view atomName, std::string_view& res,
                std::string_view& atom) {
  res = resName;
  atom = atomName;
  const NameKey resKey = PackName(resName);
  NameKey atomKey = PackName(atomName);
  if (atomKey == kKeyHN) {
    atom = "H";
    atomKey = kKeyH;
  }
  for (std::size_t k = 0; k < sizeof kKeyRows / sizeof kKeyRows[0]; ++k) {
    if (resKey == kKeyRows[k].res && atomKey == kKeyRows[k].to) {
      atom = kNameRows[k].from;
      return;
    }
  }
  if (resKey == kKeyHSP || resKey == kKeyHSE || resKey == kKeyHSD) res = "HIS";
}


namespace {

int Hybrid36Digit(char c, bool upper) {
  if (c >= '0' && c <= '9') return c - '0';
  if (upper && c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (!upper && c >= 'a' && c <= 'z') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::int64_t DecodeHybrid36(std::string_view field, std::size_t width, std::int64_t decimal_end) {
  if (field.size() != width) return -1;
  const char first = field[0];
  const bool upper = first >= 'A' && first <= 'Z';
  if (!upper && !(first >= 'a' && first <= 'z')) return -1;
  std::int64_t value = 0;
  for (char c : field) {
    const int d = Hybrid36Digit(c, upper);
    if (d < 0) return -1;
    value = value * 36 + d;
  }
  std::int64_t block = 26;
  for (std::size_t i = 1; i < width; ++i) block *= 36;
  std::int64_t letter_offset = 10;
  for (std::size_t i = 1; i < width; ++i) letter_offset *= 36;
  value -= letter_offset;  // "A000" becomes 0
  return decimal_end + (upper ? value : value + block);
}

bool HoldsNumber(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  if (field.empty()) return false;
  for (char c : field)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
  return true;
}

std::int32_t ReadResidueNumber(std::string_view field) {
  const std::int64_t h = DecodeHybrid36(field, 4, 10000);
  return h >= 0 ? static_cast<std::int32_t>(h) : ReadInt(field);
}

std::int32_t ReadSerial(std::string_view field) {
  const std::int64_t h = DecodeHybrid36(field, 5, 100000);
  return h >= 0 ? static_cast<std::int32_t>(h) : ReadInt(field);
}

}  // namespace quorel::pdbtext
