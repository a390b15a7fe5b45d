#include "pdb/writepdb.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "core/memory.h"
#include "core/parallel.h"
#include "core/pdb_text.h"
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
  // Without a branch: which way a coordinate rounds is a coin toss.
  q += static_cast<std::uint32_t>((frac > 0.5) | ((frac == 0.5) & ((q & 1) != 0)));
  if (q > (std::signbit(v) ? 999999u : 9999999u)) return nullptr;
  return quorel::pdbtext::WriteThousandths(q, std::signbit(v), out) ? out + 8 : nullptr;
}

char* WriteText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Room for one ATOM line apart from its two names: record, serial (up to
// 20), blanks, chain, residue number, insertion code and three coordinates.
constexpr std::size_t kLineRoom = 6 + 20 + 1 + 1 + 3 + 1 + 1 + 1 + 4 + 1 + 3 + 3 * 8 + 1;

}  // namespace

namespace {

// One atom as the writer sees it.
struct LineAtom {
  std::string_view atomName;
  std::string_view resName;
  char chainID;
  std::int32_t resSeq;
  char iCode;
  float xyz[3];
};

// The ATOM lines of atoms first..last-1 (serials from their positions),
// appended to out; false when a value does not fit its columns.
template <typename Source>
bool FormatLines(const Source& source, std::size_t first, std::size_t last, bool pdbNaming,
                 std::string& out) {
  // Lines are made in a local block, appended to out a block at a time.
  std::vector<char> block(std::size_t{1} << 16);
  std::size_t used = 0;
  for (std::size_t i = first; i < last; ++i) {
    const LineAtom a = source(i);
    std::string_view atomName = a.atomName;
    std::string_view resName = a.resName;
    if (pdbNaming) PdbNamesOf(a.resName, a.atomName, resName, atomName);
    const std::size_t room = kLineRoom + atomName.size() + resName.size();
    if (used + room > block.size()) {
      out.append(block.data(), used);
      used = 0;
      if (room > block.size()) block.resize(room);
    }
    // 1-6 record, 7-11 serial, 13-16 name, 18-20 residue, 22 chain,
    // 23-26 number, 27 insertion code, 31-54 x, y, z (8.3 each).
    char* const line = block.data() + used;
    char* p = line;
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
    if (!WriteHybrid36ResSeq(a.resSeq, p)) return false;
    p += 4;
    *p++ = a.iCode;
    p = WriteText(p, "   ");
    for (float v : a.xyz) {
      p = WriteFixed3(p, v);
      if (p == nullptr) return false;
    }
    *p++ = '\n';
    used += static_cast<std::size_t>(p - line);
  }
  out.append(block.data(), used);
  return true;
}

// Chunks of at least this many atoms go to threads of their own: a file of
// fewer than twice as many is formatted by one thread.
constexpr std::size_t kParallelAtoms = 8000;

// The whole file in parts, in order: header, lines, TER. Large lists are
// formatted in chunks on several threads; the parts in order are the bytes
// of one pass.
template <typename Source>
std::optional<std::vector<std::string>> FormatParts(const Source& source, std::size_t count, bool pdbNaming) {
  std::vector<std::string> parts;
  const std::time_t now = std::time(nullptr);
  char stamp[64];
  parts.push_back(std::string("REMARK The PDB FILE IS CREATED BY Quorel AT ") +
                  (::ctime_r(&now, stamp) != nullptr ? stamp : "\n"));
  std::vector<std::string> lines(quorel::PartsFor(count, 2 * kParallelAtoms, count));
  std::vector<char> ok(lines.size(), 0);
  const auto run = [&](std::size_t c) {
    const std::size_t first = count * c / lines.size(), last = count * (c + 1) / lines.size();
    quorel::ReserveLarge(lines[c], (last - first) * 56);
    ok[c] = FormatLines(source, first, last, pdbNaming, lines[c]) ? 1 : 0;
  };
  quorel::RunParts(lines.size(), run);
  for (std::size_t c = 0; c < lines.size(); ++c) {
    if (ok[c] == 0) return std::nullopt;
    parts.push_back(std::move(lines[c]));
  }
  parts.emplace_back("TER \n");
  return parts;
}

// The atoms of an atom list as the writer sees them.
struct AtomListSource {
  const AtomList& atoms;
  LineAtom operator()(std::size_t i) const {
    const ResUnit& a = atoms[i];
    LineAtom l{a.atomName, a.resName, a.chainID, a.resSeq, a.iCode, {0.0f, 0.0f, 0.0f}};
    for (std::size_t k = 0; k < 3 && k < a.coord.size(); ++k) l.xyz[k] = a.coord[k];
    return l;
  }
};

std::optional<std::string> Joined(std::optional<std::vector<std::string>> parts) {
  if (!parts) return std::nullopt;
  std::size_t size = 0;
  for (const std::string& p : *parts) size += p.size();
  std::string out;
  out.reserve(size);
  for (const std::string& p : *parts) out += p;
  return out;
}

bool WriteParts(const std::optional<std::vector<std::string>>& parts, const std::string& path) {
  if (!parts) return false;
  const std::vector<std::string_view> pieces(parts->begin(), parts->end());
  return quorel::io::WriteFileAtomic(path, pieces).ok;
}

}  // namespace

std::optional<std::string> FormatPDB(const AtomList& atoms, bool pdbNaming) {
  return Joined(FormatParts(AtomListSource{atoms}, atoms.size(), pdbNaming));
}

namespace {

// The structure's atoms at the coordinates `at(i)` gives.
template <typename Coordinates>
std::optional<std::vector<std::string>> StructureLinesAt(const quorel::Structure& s, const Coordinates& at) {
  // The residue of every atom, for its chain, number and insertion code.
  std::vector<std::uint32_t> residueOf(s.atoms.size());
  for (std::uint32_t r = 0; r < s.residues.size(); ++r)
    for (std::uint32_t a = s.residues[r].atom_begin; a < s.residues[r].atom_end; ++a) residueOf[a] = r;
  return FormatParts(
      [&](std::size_t i) {
        const quorel::Residue& r = s.residues[residueOf[i]];
        const std::string& chain = s.chains[r.chain].name;
        const quorel::Vec3 x = at(i);
        return LineAtom{s.atoms[i].name.view(),
                        s.atoms[i].res_name.view(),
                        chain.empty() ? ' ' : chain[0],
                        r.number,
                        r.icode,
                        {static_cast<float>(x.x), static_cast<float>(x.y), static_cast<float>(x.z)}};
      },
      s.atoms.size(), /*pdbNaming=*/true);
}

std::optional<std::vector<std::string>> StructureLines(const quorel::Structure& s,
                                                       const std::vector<quorel::Vec3>& coords) {
  return StructureLinesAt(s, [&](std::size_t i) { return coords[i]; });
}

}  // namespace

std::optional<std::string> FormatStructurePDB(const quorel::Structure& s,
                                              const std::vector<quorel::Vec3>& coords) {
  return Joined(StructureLines(s, coords));
}

bool OutputStructurePDB(const quorel::Structure& s, const std::vector<quorel::Vec3>& coords,
                        const std::string& path) {
  return WriteParts(StructureLines(s, coords), path);
}

bool OutputStructurePDB(const quorel::Structure& s, const quorel::ConsoleMotion& motion,
                        const std::string& path) {
  return WriteParts(
      StructureLinesAt(s,
                       [&](std::size_t i) { return quorel::ConsoleMoved(s.coords[i], motion.R, motion.t); }),
      path);
}

namespace {

bool WriteFormatted(const AtomList& atoms, bool pdbNaming, const std::string& path) {
  return WriteParts(FormatParts(AtomListSource{atoms}, atoms.size(), pdbNaming), path);
}

}  // namespace

bool OutputStdPDB(const AtomList& atoms, const ResIndex& /*resIndex*/, const std::string& path) {
  return WriteFormatted(atoms, /*pdbNaming=*/true, path);
}

bool OutputPDB(const AtomList& atoms, const ResIndex& /*resIndex*/, const std::string& path) {
  return WriteFormatted(atoms, /*pdbNaming=*/false, path);
}
