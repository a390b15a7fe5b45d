// Chain regrouping of the engine's rules.
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/builder.h"

namespace quorel {

// Rebuilds the structure model by model into a fresh one, so that within a model each chain name
// occurs once and its residues are contiguous. It needs the atom spans that place_all sets, since
// atoms and coordinates are copied through them.
void StructureBuilder::regroup_chains() {
  // Residues of one chain that the file wrote apart (waters of chain A
  // after chain B) are moved together, keeping first appearance order.
  Structure out;
  out.path = s_.path;
  for (const Model& m : s_.models) {
    Model nm;
    nm.serial = m.serial;
    nm.chain_begin = static_cast<std::uint32_t>(out.chains.size());
    std::vector<std::string> order;
    std::unordered_map<std::string, std::vector<std::uint32_t>> members;
    for (std::uint32_t c = m.chain_begin; c < m.chain_end; ++c) {
      const std::string& name = s_.chains[c].name;
      auto& list = members[name];
      // An empty list means the name is new in this model: chains A, B, A at 0, 1, 2 give order A,
      // B with members {0, 2} and {1}.
      if (list.empty()) order.push_back(name);
      list.push_back(c);
    }
    for (const std::string& name : order) {
      Chain nc;
      nc.name = name;
      nc.model = m.serial;
      nc.residue_begin = static_cast<std::uint32_t>(out.residues.size());
      for (std::uint32_t c : members[name]) {
        for (std::uint32_t r = s_.chains[c].residue_begin; r < s_.chains[c].residue_end; ++r) {
          Residue nr = s_.residues[r];
          // The chain is pushed only after its residues, so the present size is the index it will
          // get.
          nr.chain = static_cast<std::uint32_t>(out.chains.size());
          const auto ab = static_cast<std::uint32_t>(out.atoms.size());
          out.atoms.insert(out.atoms.end(), s_.atoms.begin() + nr.atom_begin, s_.atoms.begin() + nr.atom_end);
          out.coords.insert(out.coords.end(), s_.coords.begin() + nr.atom_begin,
                            s_.coords.begin() + nr.atom_end);
          // The span is rebased only now, because both copies above read the old one.
          nr.atom_begin = ab;
          nr.atom_end = static_cast<std::uint32_t>(out.atoms.size());
          out.residues.push_back(nr);
        }
      }
      nc.residue_end = static_cast<std::uint32_t>(out.residues.size());
      out.chains.push_back(std::move(nc));
    }
    nm.chain_end = static_cast<std::uint32_t>(out.chains.size());
    out.models.push_back(nm);
  }
  s_ = std::move(out);
}

}  // namespace quorel
