// Invariants of an engine Structure, shared by the targets that read one:
// spans that tile their parents, back links that agree with them.
#pragma once

#include <cstddef>

#include "core/structure.h"
#include "fuzz_support.h"

namespace fuzz {

// Residues tile the atoms, chains tile the residues and models tile the
// chains, each in order and without gaps; every residue points back at the
// chain that holds it and every chain carries its model's serial.
inline void CheckStructure(const quorel::Structure& s) {
  FUZZ_CHECK(s.coords.size() == s.atoms.size());
  std::size_t atom = 0;
  for (const quorel::Residue& r : s.residues) {
    FUZZ_CHECK(r.atom_begin == atom);
    FUZZ_CHECK(r.atom_begin <= r.atom_end);
    FUZZ_CHECK(r.atom_end <= s.atoms.size());
    FUZZ_CHECK(r.chain < s.chains.size());
    atom = r.atom_end;
  }
  FUZZ_CHECK(atom == s.atoms.size());
  std::size_t residue = 0;
  for (std::size_t c = 0; c < s.chains.size(); ++c) {
    const quorel::Chain& chain = s.chains[c];
    FUZZ_CHECK(chain.residue_begin == residue);
    FUZZ_CHECK(chain.residue_begin <= chain.residue_end);
    FUZZ_CHECK(chain.residue_end <= s.residues.size());
    for (std::size_t r = chain.residue_begin; r < chain.residue_end; ++r)
      FUZZ_CHECK(s.residues[r].chain == c);
    residue = chain.residue_end;
  }
  FUZZ_CHECK(residue == s.residues.size());
  std::size_t chain = 0;
  for (const quorel::Model& m : s.models) {
    FUZZ_CHECK(m.chain_begin == chain);
    FUZZ_CHECK(m.chain_begin <= m.chain_end);
    FUZZ_CHECK(m.chain_end <= s.chains.size());
    for (std::size_t c = m.chain_begin; c < m.chain_end; ++c) FUZZ_CHECK(s.chains[c].model == m.serial);
    chain = m.chain_end;
  }
  FUZZ_CHECK(chain == s.chains.size());
}

}  // namespace fuzz
