#include "pdb/writepdb.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "io/atomic_file.h"
#include "pdb/hybrid36.h"
#include "pdb/pdbline.h"

using pdbline::PdbNamesOf;

namespace {

// Writes v as printf's "%8.3f" would and returns the end of the text, or
// nullptr when the value does not fit the 8 columns (after rounding outside
// -999.999 to 9999.999, or not finite). v * 1000 of a float is exact in a
// double (24 + 10 bits), so the rounding to three decimals can be decided
// exactly, ties to even as the C library does.
char* WriteFixed3(char* out, float value) {
  const double v = value;
  if (!(std::fabs(v) < 1e4)) return nullptr;  // also nan
  // scaled < 1e7: exact in a double, so the cast is floor.
  const double scaled = std::fabs(v) * 1000.0;
  auto q = static_cast<std::uint32_t>(scaled);
  const double frac = scaled - static_cast<double>(q);
  if (frac > 0.5 || (frac == 0.5 && (q & 1) != 0)) ++q;
  if (q > (std::signbit(v) ? 999999u : 9999999u)) return nullptr;
  char digits[12];
  int n = 0;
  for (int i = 0; i < 3; ++i, q /= 10) digits[n++] = static_cast<char>('0' + q % 10);
  digits[n++] = '.';
  do {
    digits[n++] = static_cast<char>('0' + q % 10);
    q /= 10;
  } while (q != 0);
  if (std::signbit(v)) digits[n++] = '-';
  for (int pad = n; pad < 8; ++pad) *out++ = ' ';
  while (n > 0) *out++ = digits[--n];
  return out;
}

char* WriteText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Room for one ATOM line apart from its two names: record, serial (up to
// 20), blanks, chain, residue number, insertion code and three coordinates.
constexpr std::size_t kLineRoom = 6 + 20 + 1 + 1 + 3 + 1 + 1 + 1 + 4 + 1 + 3 + 3 * 8 + 1;

}  // namespace

std::optional<std::string> FormatPDB(const AtomList& atoms, bool pdbNaming) {
  std::string out;
  out.reserve(80 + atoms.size() * 56);
  const std::time_t now = std::time(nullptr);
  out += "REMARK The PDB FILE IS CREATED BY Quorel AT ";
  const char* stamp = std::ctime(&now);
  out += stamp != nullptr ? stamp : "\n";

  // Each line is made in a local buffer and appended whole.
  std::vector<char> line(kLineRoom + 64);
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const ResUnit& a = atoms[i];
    std::string_view atomName = a.atomName;
    std::string_view resName = a.resName;
    if (pdbNaming) PdbNamesOf(a.resName, a.atomName, resName, atomName);
    if (line.size() < kLineRoom + atomName.size() + resName.size())
      line.resize(kLineRoom + atomName.size() + resName.size());
    // 1-6 record, 7-11 serial, 13-16 name, 18-20 residue, 22 chain,
    // 23-26 number, 27 insertion code, 31-54 x, y, z (8.3 each).
    char* p = line.data();
    p = WriteText(p, "ATOM  ");
    p += WriteHybrid36Serial(static_cast<long>(i), p);
    *p++ = ' ';
    if (atomName.size() == 4) {
      // Four-character names start in column 13 with their last
      // character (older PDB style) in the standard naming.
      if (pdbNaming) {
        *p++ = atomName[3];
        p = WriteText(p, atomName.substr(0, 3));
      } else {
        p = WriteText(p, atomName);
      }
    } else {
      *p++ = ' ';
      p = WriteText(p, atomName);
      for (std::size_t pad = atomName.size(); pad < 3; ++pad) *p++ = ' ';
    }
    *p++ = ' ';
    p = WriteText(p, resName);
    *p++ = ' ';
    *p++ = a.chainID;
    if (!WriteHybrid36ResSeq(a.resSeq, p)) return std::nullopt;
    p += 4;
    *p++ = a.iCode;
    p = WriteText(p, "   ");
    for (std::size_t k = 0; k < 3; ++k) {
      p = WriteFixed3(p, k < a.coord.size() ? a.coord[k] : 0.0f);
      if (p == nullptr) return std::nullopt;
    }
    *p++ = '\n';
    out.append(line.data(), static_cast<std::size_t>(p - line.data()));
  }
  out += "TER \n";
  return out;
}

namespace {

bool WriteFormatted(const AtomList& atoms, bool pdbNaming, const std::string& path) {
  const std::optional<std::string> text = FormatPDB(atoms, pdbNaming);
  return text && quorel::io::WriteFileAtomic(path, *text).ok;
}

}  // namespace

bool OutputStdPDB(const AtomList& atoms, const ResIndex& /*resIndex*/, const std::string& path) {
  return WriteFormatted(atoms, /*pdbNaming=*/true, path);
}

bool OutputPDB(const AtomList& atoms, const ResIndex& /*resIndex*/, const std::string& path) {
  return WriteFormatted(atoms, /*pdbNaming=*/false, path);
}
