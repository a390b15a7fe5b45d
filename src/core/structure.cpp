/*
 * Answers questions about a loaded structure and cuts single models out of it. Models span chains,
 * chains span residues and residues span atoms, all as half-open index ranges into flat arrays, so
 * copying a part means rewriting every range and back index. Choosing a reference builds on that
 * copy and then insists on at least one residue with a dictionary type. The label and lookup
 * helpers index the arrays directly and expect a valid residue index.
 */
#include "core/structure.h"

#include <algorithm>
#include <utility>

#include "core/error.h"
#include "residue/codes.h"

namespace quorel {

std::size_t Structure::known_residue_count() const {
  std::size_t n = 0;
  for (const Residue& r : residues) n += r.known() ? 1 : 0;
  return n;
}

std::string ResidueNumberText(std::int32_t number, char icode) {
  std::string text = std::to_string(number);
  if (icode != ' ' && icode != '\0') text += icode;
  return text;
}

std::string Structure::residue_label(std::size_t residue) const {
  const Residue& r = residues[residue];
  const std::string& chain = chains[r.chain].name;
  std::string label = chain.empty() || chain == " " ? "_" : chain;
  label += ':';
  // The name as written in the file, so a modified SEP read as SER is still labelled SEP.
  label += r.file_name.view();
  label += ResidueNumberText(r.number, r.icode);
  return label;
}

// Scans the residue's atoms in order, so the first of several with the same name wins, as with
// alternate locations. The signed 64-bit result holds any 32-bit index beside -1.
std::int64_t Structure::find_atom(std::size_t residue, std::string_view name) const {
  const Residue& r = residues[residue];
  for (std::uint32_t a = r.atom_begin; a < r.atom_end; ++a)
    if (atoms[a].name == name) return a;
  return -1;
}

// An unmatched serial yields a structure with the path and declarations but no models, chains or
// atoms.
Structure Structure::model(std::int32_t serial) const {
  Structure out;
  out.path = path;
  out.lists_unmodelled = lists_unmodelled;
  for (const UnmodelledResidue& u : unmodelled)
    if (u.model == 0 || u.model == serial) out.unmodelled.push_back(u);
  out.declared = declared;
  for (const Model& m : models) {
    if (m.serial != serial) continue;
    Model nm;
    nm.serial = serial;
    nm.chain_begin = 0;
    for (std::uint32_t c = m.chain_begin; c < m.chain_end; ++c) {
      Chain nc = chains[c];
      const std::uint32_t rb = static_cast<std::uint32_t>(out.residues.size());
      for (std::uint32_t r = nc.residue_begin; r < nc.residue_end; ++r) {
        Residue nr = residues[r];
        // The chain is appended only after its residues, so the current size is the index it is
        // about to get.
        nr.chain = static_cast<std::uint32_t>(out.chains.size());
        const auto ab = static_cast<std::uint32_t>(out.atoms.size());
        for (std::uint32_t a = nr.atom_begin; a < nr.atom_end; ++a) {
          out.atoms.push_back(atoms[a]);
          out.coords.push_back(coords[a]);
        }
        nr.atom_begin = ab;
        nr.atom_end = static_cast<std::uint32_t>(out.atoms.size());
        out.residues.push_back(nr);
      }
      // Replaced only now, because the loop above still walks the old range. A chain spanning
      // residues 100 to 150 that comes first in the copy ends up as 0 to 50.
      nc.residue_begin = rb;
      nc.residue_end = static_cast<std::uint32_t>(out.residues.size());
      out.chains.push_back(std::move(nc));
    }
    nm.chain_end = static_cast<std::uint32_t>(out.chains.size());
    out.models.push_back(nm);
    break;
  }
  return out;
}

std::vector<std::int32_t> ComparedModels(const Structure& structure, bool all) {
  std::vector<std::int32_t> serials;
  for (const Model& m : structure.models) {
    serials.push_back(m.serial);
    if (!all) break;
  }
  if (serials.empty()) serials.push_back(1);
  return serials;
}

Structure ReferenceModel(Structure whole, std::int32_t serial, const std::string& name) {
  const std::int32_t asked = serial;
  // Serial 0 becomes the first model's own serial, which need not be 1; asked keeps the caller's
  // value for the check and message below.
  if (serial == 0 && !whole.models.empty()) serial = whole.models.front().serial;
  const bool has_serial = std::any_of(whole.models.begin(), whole.models.end(),
                                      [&](const Model& m) { return m.serial == serial; });
  if (asked > 0 && !has_serial) throw Error(name + ": the reference has no model " + std::to_string(asked));
  // With one model or none the structure is moved, not copied, and whole must not be read
  // afterwards.
  Structure reference = whole.models.size() > 1 ? whole.model(serial) : std::move(whole);
  if (reference.known_residue_count() == 0)
    throw Error(name + ": the reference has no residue the dictionary knows");
  return reference;
}

char OneLetterCode(std::string_view residue_name) { return OneLetterOfResidue(residue_name); }

}  // namespace quorel
