/*
 * Builds the views' JSON by appending to strings. Both public functions feed residues in order to
 * a Trace, which grows names, numbers and coordinates in step, so one index finds the same residue
 * in each. The trace's object is left open: the reference closes it at once, while the target
 * first adds deviations and mutation atoms.
 */
#include "report/view.h"

#include <cmath>

#include "report/escape.h"

namespace quorel::report {

namespace {

// Hundredths of an Å: finer than a screen shows.
std::string Coord(double v) { return CompactNumber(v, 2); }

void AppendXyz(std::string& out, const Vec3& p) { out += Coord(p.x) + "," + Coord(p.y) + "," + Coord(p.z); }

// Residue list of a trace: chain runs, names, numbers, CA coordinates.
struct Trace {
  std::vector<std::pair<std::string, std::size_t>> chains;
  std::string names, numbers, ca, dev;
  std::size_t count = 0;

  void add(const Structure& s, std::size_t residue, const Vec3& ca_at) {
    const std::string& chain = s.chain_of(residue);
    // Only the last run is compared, so residues ordered A, A, B, A give [A,2], [B,1], [A,1], and
    // the counts still follow residue order.
    if (chains.empty() || chains.back().first != chain) chains.emplace_back(chain, 0);
    ++chains.back().second;
    std::string name = s.residues[residue].name.str();
    // Pads or cuts to three characters, since names are joined without separators: residue k
    // starts at 3k.
    name.resize(3, ' ');
    names += name;
    numbers += (count ? "," : "") + std::to_string(s.residues[residue].number);
    ca += count ? "," : "";
    AppendXyz(ca, ca_at);
    ++count;
  }
  // Omits the closing brace so that callers can append further keys; each must close the object
  // itself.
  std::string json() const {
    std::string o = "{\"chains\":[";
    for (std::size_t k = 0; k < chains.size(); ++k)
      o +=
          (k ? ",[" : "[") + ScriptJsonString(chains[k].first) + "," + std::to_string(chains[k].second) + "]";
    return o + "],\"names\":" + ScriptJsonString(names) + ",\"num\":[" + numbers + "],\"ca\":[" + ca + "]";
  }
};

std::string HeavyAtoms(const Structure& s, std::int64_t residue, const Transform* motion) {
  std::string o = "[";
  // A negative index means no residue on this side of the mutation, and gives an empty list.
  if (residue < 0) return o + "]";
  const Residue& r = s.residues[static_cast<std::size_t>(residue)];
  bool first = true;
  for (std::uint32_t a = r.atom_begin; a < r.atom_end; ++a) {
    const std::string name = s.atoms[a].name.str();
    if (name.empty() || name[0] == 'H') continue;
    // A null motion leaves the coordinates as they are, as for the reference, which is already in
    // the common frame.
    const Vec3 p = motion ? motion->apply(s.coords[a]) : s.coords[a];
    o += (first ? "[" : ",[") + ScriptJsonString(name) + ",";
    AppendXyz(o, p);
    o += "]";
    first = false;
  }
  return o + "]";
}

}  // namespace

std::string ReferenceViewJson(const Structure& reference) {
  Trace t;
  for (std::size_t i = 0; i < reference.residues.size(); ++i) {
    if (reference.residues[i].type < 0) continue;
    const std::int64_t ca = reference.find_atom(i, "CA");
    if (ca >= 0) t.add(reference, i, reference.coords[static_cast<std::size_t>(ca)]);
  }
  return t.json() + "}";
}

std::string TargetViewJson(const Structure& target, const Structure& reference, const Comparison& c) {
  if (c.status != CompareStatus::kOk || !std::isfinite(c.rmsd)) return {};
  Trace t;
  std::string dev;
  for (const ResiduePair& p : c.columns) {
    if (p.target < 0) continue;
    const auto i = static_cast<std::size_t>(p.target);
    const std::int64_t ca = target.find_atom(i, "CA");
    if (ca < 0) continue;
    // Must come before t.add, which raises the count that decides the comma; residues without a CA
    // skip both, keeping dev aligned with the trace.
    dev += (t.count ? "," : "") + CompactNumber(p.rmsd, 2);
    t.add(target, i, c.motion.apply(target.coords[static_cast<std::size_t>(ca)]));
  }
  std::string o = t.json() + ",\"dev\":[" + dev + "],\"mut\":[";
  for (std::size_t k = 0; k < c.mutations.size(); ++k) {
    const Mutation& m = c.mutations[k];
    o += std::string(k ? "," : "") + "{\"n\":" + ScriptJsonString(m.notation) +
         ",\"t\":" + HeavyAtoms(target, m.target, &c.motion) +
         ",\"r\":" + HeavyAtoms(reference, m.reference, nullptr) + "}";
  }
  return o + "]}";
}

}  // namespace quorel::report
