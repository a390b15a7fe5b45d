/*
 * Converts between a Structure, with its separate chain, residue, atom and coordinate arrays, and
 * a flat atom list with a residue index. Both directions walk the residues in order and record
 * positions as the output grows, so atom order is kept. A round trip loses detail: chain names
 * shrink to one character and coordinates to float.
 */
#include "pdb/atom_list.h"

#include "core/memory.h"

namespace quorel {

// Appends to both lists: with 100 atoms already present, the first new residue gets index entry
// 100. A given coords is read by the structure's atom numbers, so it needs an entry for each of
// them.
void ToAtomList(const Structure& s, AtomList& atoms, ResIndex& index, const std::vector<Vec3>* coords) {
  const std::vector<Vec3>& xyz = coords != nullptr ? *coords : s.coords;
  ReserveLarge(atoms, atoms.size() + s.atoms.size());
  index.reserve(index.size() + s.residues.size());
  for (const Residue& r : s.residues) {
    // Pushed before the atoms, so a residue without atoms still gets an entry, equal to the next
    // one.
    index.push_back(static_cast<std::int32_t>(atoms.size()));
    const std::string& chain = s.chains[r.chain].name;
    for (std::uint32_t a = r.atom_begin; a < r.atom_end; ++a) {
      ResUnit& u = atoms.emplace_back();
      u.chainID = chain.empty() ? ' ' : chain[0];
      u.iCode = r.icode;
      u.resSeq = r.number;
      u.coord = {static_cast<float>(xyz[a].x), static_cast<float>(xyz[a].y), static_cast<float>(xyz[a].z)};
      u.atomName = s.atoms[a].name.str();
      u.resName = s.atoms[a].res_name.str();
    }
  }
}

Structure FromAtomList(const AtomList& atoms, const ResIndex& index) {
  Structure s;
  Model m;
  for (std::size_t k = 0; k < index.size(); ++k) {
    const auto begin = static_cast<std::size_t>(index[k]);
    const std::size_t end = k + 1 < index.size() ? static_cast<std::size_t>(index[k + 1]) : atoms.size();
    // An entry out of order or past the list ends the conversion; residues built before it are
    // kept.
    if (begin > end || end > atoms.size()) break;
    const ResUnit* first = begin < end ? &atoms[begin] : nullptr;
    const std::string chain(1, first != nullptr ? first->chainID : ' ');
    // Only the latest chain is compared, so A, B, A makes three chains. A residue without atoms
    // counts as chain ' ' and also splits its neighbours.
    if (s.chains.empty() || s.chains.back().name != chain) {
      Chain c;
      c.name = chain;
      c.residue_begin = c.residue_end = static_cast<std::uint32_t>(s.residues.size());
      s.chains.push_back(c);
    }
    Residue r;
    r.chain = static_cast<std::uint32_t>(s.chains.size() - 1);
    if (first != nullptr) {
      r.number = first->resSeq;
      r.icode = first->iCode;
      r.name = Name(first->resName);
      r.file_name = r.name;
    }
    r.atom_begin = static_cast<std::uint32_t>(s.atoms.size());
    for (std::size_t i = begin; i < end; ++i) {
      Atom a;
      a.name = Name(atoms[i].atomName);
      a.res_name = Name(atoms[i].resName);
      s.atoms.push_back(a);
      const std::vector<float>& c = atoms[i].coord;
      // One coordinate is pushed per atom, zeros standing in for missing values, so that s.coords
      // and s.atoms share positions.
      s.coords.push_back({!c.empty() ? c[0] : 0.0, c.size() > 1 ? c[1] : 0.0, c.size() > 2 ? c[2] : 0.0});
    }
    r.atom_end = static_cast<std::uint32_t>(s.atoms.size());
    s.residues.push_back(r);
    // Moved after the push, so the end stays one past the chain's last residue.
    s.chains.back().residue_end = static_cast<std::uint32_t>(s.residues.size());
  }
  m.chain_end = static_cast<std::uint32_t>(s.chains.size());
  s.models.push_back(m);
  return s;
}

}  // namespace quorel
