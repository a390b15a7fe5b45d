/*
 * Translates residue names to and from one-letter codes and finds residues and atoms by name or
 * number. GetSeqStr and GetIndex treat residue k as the atoms from index[k] up to index[k + 1], or
 * up to the end of the list for the last one. The two dictionary lookups go from name to type
 * number in res2num and from there to that type's map in res2atm2num, so ReadRes must have filled
 * both first.
 */
#include "model/rescode.h"

#include <cstdlib>
#include <iostream>
#include <utility>

#include "model/globals.h"
#include "residue/codes.h"

namespace {

// Each code has one name, so a round trip can change it: HSE becomes H and comes back as HSD.
constexpr std::pair<char, const char*> kOneToThree[] = {
    {'A', "ALA"}, {'C', "CYS"}, {'D', "ASP"}, {'E', "GLU"}, {'F', "PHE"}, {'G', "GLY"}, {'H', "HSD"},
    {'I', "ILE"}, {'K', "LYS"}, {'L', "LEU"}, {'M', "MET"}, {'N', "ASN"}, {'P', "PRO"}, {'Q', "GLN"},
    {'R', "ARG"}, {'S', "SER"}, {'T', "THR"}, {'V', "VAL"}, {'W', "TRP"}, {'Y', "TYR"},
};

}  // namespace

char OneLetterOf(std::string_view name) { return quorel::OneLetterOfResidue(name); }

char AAname3to1(std::string name) {
  const char code = OneLetterOf(name);
  if (code != '?') return code;
  std::cout << "\nError in AAname3to1(): no residue name.\t" << name << std::endl;
  return '?';
}

std::string AAname1to3(char code) {
  for (const auto& [one, three] : kOneToThree)
    if (code == one) return three;
  std::cout << "\nError in AAname1to3(): no residue name.\t" << code << std::endl;
  return "XXX";
}

// Earlier content of seq is replaced. 'X' marks a residue without atoms, while '?' marks one whose
// name is unknown.
void GetSeqStr(const AtomList& atoms, const ResIndex& index, std::string& seq) {
  const std::size_t n = index.size();
  seq.assign(n, 'X');
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t first = static_cast<std::size_t>(index[k]);
    // With index {0, 5, 5} and 9 atoms the ranges are 0-5, 5-5 (empty) and 5-9. An end-marked
    // index would add a trailing 'X'.
    const std::size_t end = k + 1 < n ? static_cast<std::size_t>(index[k + 1]) : atoms.size();
    if (first < end && first < atoms.size()) seq[k] = AAname3to1(atoms[first].resName);
  }
}

// The result counts residues, not atoms; index[result] is the residue's first atom.
int GetIndex(const AtomList& atoms, const ResIndex& index, char chain, std::int32_t number) {
  for (std::size_t k = 0; k < index.size(); ++k) {
    const std::size_t first = static_cast<std::size_t>(index[k]);
    const std::size_t end = k + 1 < index.size() ? static_cast<std::size_t>(index[k + 1]) : atoms.size();
    // Must come before atoms[first] is read: an empty last residue has first equal to
    // atoms.size().
    if (first >= end || first >= atoms.size()) continue;
    const ResUnit& a = atoms[first];
    if (a.resSeq == number && a.chainID == chain) return static_cast<int>(k);
  }
  std::cout << "Error GetIndex "
            << " " << number << chain << std::endl;
  return -1;
}

std::int16_t FindResidueAtom(std::string resName, std::string atomName) {
  const auto res = res2num.find(resName);
  if (res == res2num.end()) {
    std::cout << "Error: No " << resName << " in ResAtom.inp" << std::endl;
    std::exit(0);
  }
  // A type number with no map makes at() throw std::out_of_range rather than end the program with
  // a message.
  const auto& names = res2atm2num.at(static_cast<std::size_t>(res->second));
  const auto atom = names.find(atomName);
  if (atom == names.end()) {
    std::cout << "Error: No " << resName << " " << atomName << " in ResAtom.inp" << std::endl;
    std::exit(0);
  }
  return static_cast<std::int16_t>(atom->second);
}

std::int32_t FindResidueAtom2(std::string resName, std::string atomName) {
  const auto res = res2num.find(resName);
  if (res == res2num.end()) return -1;
  const std::size_t type = static_cast<std::size_t>(res->second);
  // Covers the case in which FindResidueAtom throws; a negative number, cast to size_t, is huge
  // and also ends here.
  if (type >= res2atm2num.size()) return -1;
  const auto atom = res2atm2num[type].find(atomName);
  return atom == res2atm2num[type].end() ? -1 : atom->second;
}
