#include "pdb/pdbline.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <iostream>

#include "core/atom_list.h"
#include "core/builder.h"
#include "core/dictionary.h"
#include "core/error.h"
#include "core/pdb_reader.h"
#include "model/globals.h"
#include "model/resatom.h"
#include "pdb/linereader.h"

namespace pdbline {

namespace {

using quorel::pdbtext::AtomFields;

void FillAtom(const AtomFields& rec, ResUnit& atom) {
  atom.chainID = rec.chainID;
  atom.iCode = rec.iCode;
  atom.resSeq = rec.resSeq;
  atom.coord.assign(rec.xyz, rec.xyz + 3);
  quorel::pdbtext::UnpackName(rec.atomName, atom.atomName);
  quorel::pdbtext::UnpackName(rec.resName, atom.resName);
}

// Reserves room for as many atoms as the file could hold (one per line of
// at least 54 characters and a line feed), so that the list never moves
// while it is filled. Room that stays unused is address space only: the
// pages of a large block are not touched, so they take no memory.
// A large list is asked to live on huge pages: filling it then takes a few
// hundred page faults instead of one per 4 KB.
void ReserveForAtoms(std::size_t count, AtomList& atoms) {
  atoms.reserve(atoms.size() + count);
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::size_t kHugeWorth = std::size_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(atoms.data() + atoms.size());
  const auto end = reinterpret_cast<std::uintptr_t>(atoms.data() + atoms.capacity());
  const std::uintptr_t first = (begin + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t last = end & ~(kPage - 1);
  if (last > first && last - first >= kHugeWorth)
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

quorel::Dictionary GlobalDictionary() {
  std::unordered_map<std::string, std::int32_t> lookup;
  lookup.reserve(res2num.size());
  for (const auto& [name, type] : res2num)
    if (type >= 0 && static_cast<std::size_t>(type) < stdname.size()) lookup.emplace(name, type);
  return quorel::Dictionary::FromTables({}, stdname, lookup);
}

bool ReadIndexed(const std::string& path, AtomList& atoms, ResIndex& resIndex,
                 const ReaderOptions& options) {
  std::string text;
  try {
    text = quorel::ReadWholeFile(path);
  } catch (const quorel::FileError&) {
    ReportOpenError(path);
    return false;
  }
  quorel::BuildOptions build;
  build.console = true;
  build.console_pdb_naming = options.pdbNaming;
  build.console_hydrogen_test = options.hydrogenTest;
  build.console_numbered_warning = options.numberedWarning;
  quorel::Diagnostics diagnostics;
  const quorel::Structure s = quorel::ParsePdb(text, path, GlobalDictionary(), build, diagnostics);
  for (const quorel::Diagnostic& d : diagnostics) std::cout << d.text << std::endl;
  ReserveForAtoms(s.atoms.size(), atoms);
  quorel::ToAtomList(s, atoms, resIndex);
  return true;
}

bool ReadPlain(const std::string& path, AtomList& atoms, bool pdbNaming) {
  std::ifstream in;
  if (!OpenInput(path, in)) {
    ReportOpenError(path);
    return false;
  }
  AtomFields fields;
  LineReader lines(in);
  std::string_view line;
  while (lines.Next(line)) {
    if (!quorel::pdbtext::IsAtomRecord(line) || !quorel::pdbtext::IsFirstAltLoc(line)) continue;
    quorel::pdbtext::ReadFields(line, pdbNaming, fields);
    FillAtom(fields, atoms.emplace_back());
  }
  return true;
}

}  // namespace pdbline
