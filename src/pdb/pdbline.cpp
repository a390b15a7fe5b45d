/*
 * Reads PDB files into atom lists along two paths. ReadIndexed loads the whole text, passes it
 * with the dictionary to the engine's parser, prints the diagnostics and converts the structure.
 * ReadPlain goes line by line and copies the fields of each accepted record. Both leave the lists
 * untouched when the file cannot be opened.
 */
#include "pdb/pdbline.h"

#include <cstdint>
#include <fstream>
#include <iostream>

#include "core/builder.h"
#include "core/dictionary.h"
#include "core/error.h"
#include "core/memory.h"
#include "core/pdb_reader.h"
#include "model/globals.h"
#include "model/resatom.h"
#include "pdb/atom_list.h"
#include "pdb/linereader.h"

namespace pdbline {

namespace {

using quorel::pdbtext::AtomFields;

void FillAtom(const AtomFields& rec, ResUnit& atom) {
  atom.chainID = rec.chainID;
  atom.iCode = rec.iCode;
  atom.resSeq = rec.resSeq;
  atom.coord.assign(rec.xyz, rec.xyz + 3);
  atom.atomName.assign(rec.atomName.view());
  atom.resName.assign(rec.resName.view());
}

}  // namespace

quorel::Dictionary GlobalDictionary() {
  std::unordered_map<std::string, std::int32_t> lookup;
  lookup.reserve(res2num.size());
  // A type is used as an index into stdname, so names whose type falls outside it are left out:
  // with 20 entries, types 0 to 19 pass.
  for (const auto& [name, type] : res2num)
    if (type >= 0 && static_cast<std::size_t>(type) < stdname.size()) lookup.emplace(name, type);
  return quorel::Dictionary::FromTables({}, stdname, lookup);
}

bool ReadIndexed(const std::string& path, AtomList& atoms, ResIndex& resIndex, const ReaderOptions& options) {
  std::string text;
  try {
    text = quorel::ReadWholeFile(path);
  } catch (const quorel::FileError&) {
    ReportOpenError(path);
    return false;
  }
  quorel::ConsoleReading reading;
  reading.pdb_naming = options.pdbNaming;
  reading.hydrogen_test = options.hydrogenTest;
  reading.numbered_warning = options.numberedWarning;
  quorel::Diagnostics diagnostics;
  const quorel::Structure s =
      quorel::ParseConsolePdb(text, path, GlobalDictionary(), reading, quorel::BuildOptions(), diagnostics);
  for (const quorel::Diagnostic& d : diagnostics) std::cout << d.text << std::endl;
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
    // Both tests come before emplace_back, so a skipped line leaves no empty atom in the list.
    if (!quorel::pdbtext::IsAtomRecord(line) || !quorel::pdbtext::IsFirstAltLoc(line)) continue;
    quorel::pdbtext::ReadFields(line, pdbNaming, fields);
    FillAtom(fields, atoms.emplace_back());
  }
  return true;
}

}  // namespace pdbline
