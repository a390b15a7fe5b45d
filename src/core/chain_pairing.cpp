// Chain pairing by sequence. Every target chain is weighed against every
// reference chain by the identity of their alignment; pairs are taken
// best first (identity, then aligned pairs, then equal names, then chain
// order) among those at or above the bar. Two shortcuts keep large
// complexes as fast as a comparison by names: a pair of equal names at
// kNameTrust identity or more is taken before the others are weighed, and
// a pair whose common subsequence shows it cannot reach the bar is not
// aligned. Where reference chains share one sequence, the targets paired
// with them may take any of them at the same identity: the assignment is
// the one whose global fit has the lowest RMSD, scored from per-pair sums.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <numeric>
#include <utility>

#include "align/common_subsequence.h"
#include "align/nw.h"
#include "core/chain_pairing_internal.h"
#include "core/deviation.h"
#include "core/superpose.h"

namespace quorel {
namespace {

// Equal names at this identity are taken as they stand.
constexpr double kNameTrust = 0.9;
// RMSDs this close are equal: names decide.
constexpr double kEqualRmsd = 1e-6;

// Chains holding a dictionary residue, in file order, of the first model.
std::vector<std::uint32_t> ProteinChains(const Structure& s) {
  std::vector<std::uint32_t> out;
  if (s.models.empty()) return out;
  const Model& m = s.models.front();
  for (std::uint32_t c = m.chain_begin; c < m.chain_end; ++c) {
    const Chain& ch = s.chains[c];
    for (std::uint32_t r = ch.residue_begin; r < ch.residue_end; ++r) {
      if (s.residues[r].known()) {
        out.push_back(c);
        break;
      }
    }
  }
  return out;
}

SeqSide SideOf(const Structure& s, std::uint32_t chain) {
  SeqSide side;
  side.chain = s.chains[chain].name;
  const Chain& ch = s.chains[chain];
  side.residues.reserve(ch.residue_end - ch.residue_begin);
  side.sequence.reserve(ch.residue_end - ch.residue_begin);
  CodeCache code_of;
  // The code of the name last met with each dictionary type: a chain's
  // residue names change at every residue, which the cache's last name
  // tried first does not catch.
  struct Seen {
    Name name;
    char code = 0;
  };
  std::vector<Seen> by_type;
  for (std::uint32_t r = ch.residue_begin; r < ch.residue_end; ++r) {
    const Residue& res = s.residues[r];
    if (!res.known()) continue;
    side.residues.push_back(r);
    const auto type = static_cast<std::size_t>(res.type);
    if (type >= by_type.size()) by_type.resize(type + 1);
    Seen& seen = by_type[type];
    if (seen.code == 0 || seen.name != res.name) seen = {res.name, code_of(res.name)};
    side.sequence += seen.code == '?' ? 'X' : seen.code;
  }
  return side;
}

std::string NameList(const Structure& s, const std::vector<std::uint32_t>& chains) {
  std::string text;
  for (std::uint32_t c : chains) {
    if (!text.empty()) text += ", ";
    text += s.chains[c].name.empty() || s.chains[c].name == " " ? "_" : s.chains[c].name;
  }
  return text.empty() ? "none" : text;
}

// The protein chains of one side, with what the pairing asks of them.
struct ChainSet {
  const Structure* s = nullptr;
  std::vector<std::uint32_t> chain;  // chain indexes
  std::vector<SeqSide> seq;
  std::vector<std::size_t> atomless;  // residues without atoms
  std::vector<std::size_t> seq_id;    // equal ids: equal sequences

  ChainSet(const Structure& structure, std::vector<std::uint32_t> chains)
      : s(&structure), chain(std::move(chains)) {
    std::map<std::string, std::size_t> ids;
    for (const std::uint32_t c : chain) {
      seq.push_back(SideOf(structure, c));
      std::size_t n = 0;
      for (const std::size_t r : seq.back().residues) n += structure.residues[r].atom_count() == 0 ? 1 : 0;
      atomless.push_back(n);
      seq_id.push_back(ids.emplace(seq.back().sequence, ids.size()).first->second);
    }
  }
  std::size_t size() const { return chain.size(); }
};

struct Texts {
  std::string target, reference;
};

struct Score {
  double identity = 0.0;
  std::size_t aligned = 0;
};

class Pairer {
 public:
  Pairer(const Structure& target, const Structure& reference, const CompareOptions& options)
      : t_(target, ProteinChains(target)), r_(reference, ProteinChains(reference)), o_(options) {}

  const ChainSet& t() const { return t_; }
  const ChainSet& r() const { return r_; }

  // The alignment of target chain i with reference chain j, made once per
  // pair of sequences; equal sequences align letter for letter.
  const Texts& Align(std::size_t i, std::size_t j) {
    const auto key = std::make_pair(t_.seq_id[i], r_.seq_id[j]);
    const auto found = texts_.find(key);
    if (found != texts_.end()) return found->second;
    Texts x;
    const std::string& a = t_.seq[i].sequence;
    const std::string& b = r_.seq[j].sequence;
    if (a == b) {
      x.target = a;
      x.reference = b;
    } else {
      nw(a, b, x.target, x.reference, false);
    }
    return texts_.emplace(key, std::move(x)).first->second;
  }

  // Identity and aligned pairs as the comparison counts them: both
  // residues present and holding atoms.
  Score Exact(std::size_t i, std::size_t j) {
    const Texts& x = Align(i, j);
    const SeqSide& a = t_.seq[i];
    const SeqSide& b = r_.seq[j];
    std::size_t tp = 0, rp = 0, aligned = 0, identical = 0;
    for (std::size_t k = 0; k < x.target.size() && k < x.reference.size(); ++k) {
      const char p = x.target[k], q = x.reference[k];
      if (p != '-' && q != '-' && t_.s->residues[a.residues[tp]].atom_count() > 0 &&
          r_.s->residues[b.residues[rp]].atom_count() > 0) {
        ++aligned;
        identical += p == q ? 1 : 0;
      }
      tp += p != '-' ? 1 : 0;
      rp += q != '-' ? 1 : 0;
    }
    Score sc;
    sc.aligned = aligned;
    sc.identity = aligned == 0 ? 0.0 : static_cast<double>(identical) / static_cast<double>(aligned);
    return sc;
  }

  // An upper bound of Exact(i, j).identity without the alignment. The
  // alignment scores identical - 2 gaps (mismatches score 0) and at
  // least what the gapless one does, -2 |La - Lb|, so it has at most
  // identical / 2 + |La - Lb| gaps and at least min(La, Lb) - identical / 4
  // residue pairs; identical is at most the common subsequence L, and each
  // residue without atoms takes at most one pair from the count.
  double Bound(std::size_t i, std::size_t j) const {
    const std::string& a = t_.seq[i].sequence;
    const std::string& b = r_.seq[j].sequence;
    const auto common = static_cast<double>(CommonSubsequenceLength(a, b));
    const double pairs = static_cast<double>(std::min(a.size(), b.size())) - common / 4.0 -
                         static_cast<double>(t_.atomless[i] + r_.atomless[j]);
    return pairs <= 0.0 ? 1.0 : std::min(1.0, common / pairs);
  }

  const CompareOptions& options() const { return o_; }

 private:
  ChainSet t_, r_;
  const CompareOptions& o_;
  std::map<std::pair<std::size_t, std::size_t>, Texts> texts_;
};

bool SameName(const std::string& a, const std::string& b) {
  const auto blank = [](const std::string& n) { return n.empty() || n == " " || n == "_"; };
  return a == b || (blank(a) && blank(b));
}

// Assigns, among reference chains of one sequence, the targets paired with
// them, by the RMSD of the global fit over every pair.
class Assigner {
 public:
  Assigner(const Structure& target, const Structure& reference, Pairer& pairer)
      : target_(target), reference_(reference), pairer_(pairer) {}

  // partner[i]: the reference chain (index into the pairer's side) of
  // target chain i, or -1.
  void Run(std::vector<std::int64_t>& partner) {
    const ChainSet& r = pairer_.r();
    std::map<std::size_t, std::vector<std::size_t>> by_sequence;
    for (std::size_t j = 0; j < r.size(); ++j) by_sequence[r.seq_id[j]].push_back(j);
    std::vector<std::vector<std::size_t>> classes;
    for (auto& [sequence, members] : by_sequence) {
      if (members.size() < 2) continue;
      const std::size_t id = sequence;
      const bool used = std::any_of(partner.begin(), partner.end(), [&](std::int64_t p) {
        return p >= 0 && r.seq_id[static_cast<std::size_t>(p)] == id;
      });
      if (used) classes.push_back(members);
    }
    if (classes.empty()) return;
    // Sums about an origin near the points keep their cancellation small;
    // found only here, as most comparisons have no class to assign.
    for (const Vec3& x : target_.coords) target_origin_ += x;
    for (const Vec3& x : reference_.coords) reference_origin_ += x;
    if (!target_.coords.empty())
      target_origin_ = target_origin_ * (1.0 / static_cast<double>(target_.coords.size()));
    if (!reference_.coords.empty())
      reference_origin_ = reference_origin_ * (1.0 / static_cast<double>(reference_.coords.size()));
    std::sort(classes.begin(), classes.end());
    // Each class in turn with the others held, until none changes.
    for (int pass = 0; pass < 4; ++pass) {
      bool changed = false;
      for (const std::vector<std::size_t>& k : classes) changed |= AssignClass(k, partner);
      if (!changed) break;
    }
  }

 private:
  struct Quality {
    double rmsd = std::numeric_limits<double>::infinity();
    int names = 0;
  };
  static bool Better(const Quality& a, const Quality& b) {
    if (a.rmsd < b.rmsd - kEqualRmsd) return true;
    if (a.rmsd > b.rmsd + kEqualRmsd) return false;
    return a.names > b.names;
  }
  Quality Of(const FitMoments& m, int names) const {
    const double rmsd = FitRmsd(m);
    return {std::isfinite(rmsd) ? rmsd : std::numeric_limits<double>::infinity(), names};
  }
  // The quality of an assignment a of members, added to the pairs outside them.
  Quality QualityOf(const std::vector<std::size_t>& members, const std::vector<std::size_t>& a,
                    const FitMoments& base, int base_names) {
    FitMoments sums = base;
    int names = base_names;
    for (std::size_t n = 0; n < members.size(); ++n) {
      sums += Moments(members[n], a[n]);
      names += Named(members[n], a[n]);
    }
    return Of(sums, names);
  }
  int Named(std::size_t i, std::size_t j) const {
    return SameName(pairer_.t().seq[i].chain, pairer_.r().seq[j].chain) ? 1 : 0;
  }

  // Per residue of a chain, its first heavy N, CA, C and O (-1 when
  // absent): the backbone and CA rules' atoms, found once per chain
  // rather than once per pair it takes part in.
  using Backbone = std::array<std::int64_t, 4>;
  static std::vector<Backbone> BackboneOf(const Structure& s, const SeqSide& side) {
    static const Name kNames[4] = {"N", "CA", "C", "O"};
    std::vector<Backbone> out(side.residues.size());
    for (std::size_t k = 0; k < side.residues.size(); ++k) {
      const Residue& res = s.residues[side.residues[k]];
      for (int n = 0; n < 4; ++n) {
        out[k][n] = -1;
        for (std::uint32_t a = res.atom_begin; a < res.atom_end; ++a)
          if (s.atoms[a].name == kNames[n] && !s.atoms[a].is_hydrogen()) {
            out[k][n] = a;
            break;
          }
      }
    }
    return out;
  }
  const std::vector<Backbone>& BackboneTable(std::map<std::size_t, std::vector<Backbone>>& cache,
                                             const Structure& s, const SeqSide& side, std::size_t chain) {
    const auto found = cache.find(chain);
    if (found != cache.end()) return found->second;
    return cache.emplace(chain, BackboneOf(s, side)).first->second;
  }

  const FitMoments& Moments(std::size_t i, std::size_t j) {
    const auto key = std::make_pair(i, j);
    const auto found = moments_.find(key);
    if (found != moments_.end()) return found->second;
    const Texts& x = pairer_.Align(i, j);
    const SeqSide& a = pairer_.t().seq[i];
    const SeqSide& b = pairer_.r().seq[j];
    const CompareOptions& o = pairer_.options();
    const bool by_name = o.fit == FitAtoms::kBackbone || o.fit == FitAtoms::kCA;
    const std::vector<Backbone>* tb = by_name ? &BackboneTable(target_backbone_, target_, a, i) : nullptr;
    const std::vector<Backbone>* rb =
        by_name ? &BackboneTable(reference_backbone_, reference_, b, j) : nullptr;
    FitMoments m;
    std::vector<std::uint32_t> ta, ra;
    std::size_t tp = 0, rp = 0;
    for (std::size_t k = 0; k < x.target.size() && k < x.reference.size(); ++k) {
      const char p = x.target[k], q = x.reference[k];
      if (p != '-' && q != '-' && !(o.exclude_mutated && p != q)) {
        if (by_name) {
          // As AppendFitAtoms takes them: each name both residues have.
          for (int n = o.fit == FitAtoms::kCA ? 1 : 0; n < (o.fit == FitAtoms::kCA ? 2 : 4); ++n) {
            const std::int64_t u = (*tb)[tp][n], v = (*rb)[rp][n];
            if (u >= 0 && v >= 0)
              m.add(target_.coords[u] - target_origin_, reference_.coords[v] - reference_origin_);
          }
        } else {
          ta.clear();
          ra.clear();
          AppendFitAtoms(target_, a.residues[tp], reference_, b.residues[rp], o.fit, ta, ra);
          for (std::size_t n = 0; n < ta.size(); ++n)
            m.add(target_.coords[ta[n]] - target_origin_, reference_.coords[ra[n]] - reference_origin_);
        }
      }
      tp += p != '-' ? 1 : 0;
      rp += q != '-' ? 1 : 0;
    }
    return moments_.emplace(key, m).first->second;
  }

  // Reassigns the targets paired within class k; true when any moved.
  bool AssignClass(const std::vector<std::size_t>& k, std::vector<std::int64_t>& partner) {
    const ChainSet& r = pairer_.r();
    std::vector<std::size_t> members;  // target chains paired within k
    FitMoments base;
    int base_names = 0;
    for (std::size_t i = 0; i < partner.size(); ++i) {
      if (partner[i] < 0) continue;
      const auto j = static_cast<std::size_t>(partner[i]);
      if (r.seq_id[j] == r.seq_id[k.front()]) {
        members.push_back(i);
      } else {
        base += Moments(i, j);
        base_names += Named(i, j);
      }
    }
    std::vector<std::size_t> current(members.size());
    for (std::size_t n = 0; n < members.size(); ++n)
      current[n] = static_cast<std::size_t>(partner[members[n]]);
    std::vector<std::size_t> best =
        k.size() <= kExhaustiveChains
            ? Exhaustive(k, members, base, base_names)
            : Exchanges(k, members, Seeded(k, members, current, base, base_names), base, base_names);
    bool changed = false;
    for (std::size_t n = 0; n < members.size(); ++n) {
      changed |= best[n] != current[n];
      partner[members[n]] = static_cast<std::int64_t>(best[n]);
    }
    return changed;
  }

  // Every assignment of members to distinct chains of k, in order of k.
  std::vector<std::size_t> Exhaustive(const std::vector<std::size_t>& k,
                                      const std::vector<std::size_t>& members, const FitMoments& base,
                                      int base_names) {
    std::vector<std::size_t> chosen(members.size()), best;
    std::vector<bool> taken(k.size(), false);
    Quality best_q;
    const auto walk = [&](const auto& self, std::size_t n, const FitMoments& sums, int names) -> void {
      if (n == members.size()) {
        const Quality q = Of(sums, names);
        if (best.empty() || Better(q, best_q)) {
          best = chosen;
          best_q = q;
        }
        return;
      }
      for (std::size_t c = 0; c < k.size(); ++c) {
        if (taken[c]) continue;
        taken[c] = true;
        chosen[n] = k[c];
        FitMoments next = sums;
        next += Moments(members[n], k[c]);
        self(self, n + 1, next, names + Named(members[n], k[c]));
        taken[c] = false;
      }
    };
    walk(walk, 0, base, base_names);
    return best;
  }

  // Too many chains to try every assignment: the first member is laid on
  // each chain of k in turn, the fit of that pair (with the pairs outside
  // k) moves the others, and each goes to the nearest free chain by
  // centroid, nearest first. The best of these, or the current one when
  // none is better, is where the exchanges start.
  std::vector<std::size_t> Seeded(const std::vector<std::size_t>& k, const std::vector<std::size_t>& members,
                                  const std::vector<std::size_t>& current, const FitMoments& base,
                                  int base_names) {
    const auto quality = [&](const std::vector<std::size_t>& a) {
      return QualityOf(members, a, base, base_names);
    };
    std::vector<std::size_t> best = current;
    Quality best_q = quality(current);
    struct Near {
      double d;
      std::size_t member, chain;
    };
    std::vector<Near> near;
    for (const std::size_t anchor : k) {
      FitMoments seed = base;
      seed += Moments(members[0], anchor);
      const Transform motion = FitMotion(seed);
      near.clear();
      for (std::size_t n = 1; n < members.size(); ++n)
        for (const std::size_t c : k) {
          if (c == anchor) continue;
          const FitMoments& m = Moments(members[n], c);
          const double d = m.n > 0.0
                               ? distance_sq(motion.apply(m.mobile * (1.0 / m.n)), m.fixed * (1.0 / m.n))
                               : std::numeric_limits<double>::infinity();
          near.push_back({d, n, c});
        }
      std::stable_sort(near.begin(), near.end(), [](const Near& a, const Near& b) { return a.d < b.d; });
      std::vector<std::size_t> at(members.size(), k.size());
      std::vector<bool> used(k.size(), false);
      const auto slot = [&](std::size_t c) {
        return static_cast<std::size_t>(std::find(k.begin(), k.end(), c) - k.begin());
      };
      at[0] = anchor;
      used[slot(anchor)] = true;
      for (const Near& e : near) {
        if (at[e.member] != k.size() || used[slot(e.chain)]) continue;
        at[e.member] = e.chain;
        used[slot(e.chain)] = true;
      }
      if (std::find(at.begin(), at.end(), k.size()) != at.end()) continue;
      const Quality q = quality(at);
      if (Better(q, best_q)) {
        best = at;
        best_q = q;
      }
    }
    return best;
  }

  // From the current assignment, exchanges of two partners, or of a
  // partner for an unused chain of k, while one improves the fit.
  std::vector<std::size_t> Exchanges(const std::vector<std::size_t>& k,
                                     const std::vector<std::size_t>& members, std::vector<std::size_t> at,
                                     const FitMoments& base, int base_names) {
    const auto quality = [&](const std::vector<std::size_t>& a) {
      return QualityOf(members, a, base, base_names);
    };
    Quality q = quality(at);
    for (int round = 0; round < 100; ++round) {
      bool improved = false;
      for (std::size_t a = 0; a < members.size(); ++a) {
        for (std::size_t b = a + 1; b < members.size(); ++b) {
          std::swap(at[a], at[b]);
          const Quality next = quality(at);
          if (Better(next, q)) {
            q = next;
            improved = true;
          } else {
            std::swap(at[a], at[b]);
          }
        }
        for (const std::size_t c : k) {
          if (std::find(at.begin(), at.end(), c) != at.end()) continue;
          const std::size_t was = at[a];
          at[a] = c;
          const Quality next = quality(at);
          if (Better(next, q)) {
            q = next;
            improved = true;
          } else {
            at[a] = was;
          }
        }
      }
      if (!improved) break;
    }
    return at;
  }

  const Structure& target_;
  const Structure& reference_;
  Pairer& pairer_;
  Vec3 target_origin_, reference_origin_;
  std::map<std::pair<std::size_t, std::size_t>, FitMoments> moments_;
  std::map<std::size_t, std::vector<Backbone>> target_backbone_, reference_backbone_;
};

std::string Fixed2(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

std::string Bar(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace

ChainPlan PlanChains(const Structure& target, const Structure& reference, const CompareOptions& options) {
  ChainPlan plan;
  Pairer pairer(target, reference, options);
  const ChainSet& t = pairer.t();
  const ChainSet& r = pairer.r();
  if (t.size() == 0 || r.size() == 0) {
    plan.status = CompareStatus::kChainPairing;
    plan.error =
        std::string(t.size() == 0 ? "the target" : "the reference") + " has no residue the dictionary knows";
    return plan;
  }
  const double bar = options.min_identity;
  double best_seen = 0.0;  // the highest identity, or bound of it, of any pair weighed
  std::vector<std::int64_t> partner(t.size(), -1);
  std::vector<bool> reference_taken(r.size(), false);
  const auto take = [&](std::size_t i, std::size_t j) {
    partner[i] = static_cast<std::int64_t>(j);
    reference_taken[j] = true;
  };

  if (!options.chains.empty()) {
    const auto find = [](const ChainSet& side, const std::string& name) {
      for (std::size_t k = 0; k < side.size(); ++k)
        if (side.s->chains[side.chain[k]].name == name ||
            ((name == "_" || name.empty()) && side.s->chains[side.chain[k]].name == " "))
          return static_cast<std::int64_t>(k);
      return std::int64_t{-1};
    };
    std::vector<std::pair<std::size_t, std::size_t>> named;
    for (const ChainPairing& p : options.chains) {
      const std::int64_t i = find(t, p.target);
      const std::int64_t j = find(r, p.reference);
      if (i < 0) {
        plan.status = CompareStatus::kChainPairing;
        plan.error =
            "the target has no protein chain " + p.target + " (it has " + NameList(target, t.chain) + ")";
        return plan;
      }
      if (j < 0) {
        plan.status = CompareStatus::kChainPairing;
        plan.error = "the reference has no protein chain " + p.reference + " (it has " +
                     NameList(reference, r.chain) + ")";
        return plan;
      }
      const Score sc = pairer.Exact(static_cast<std::size_t>(i), static_cast<std::size_t>(j));
      best_seen = std::max(best_seen, sc.identity);
      if (sc.identity >= bar) named.emplace_back(static_cast<std::size_t>(i), static_cast<std::size_t>(j));
    }
    for (const auto& [i, j] : named) {
      PlannedPair pp{t.seq[i], r.seq[j], pairer.Align(i, j).target, pairer.Align(i, j).reference};
      plan.pairs.push_back(std::move(pp));
      take(i, j);
    }
  } else {
    // Equal names at a high identity first.
    for (std::size_t i = 0; i < t.size(); ++i)
      for (std::size_t j = 0; j < r.size(); ++j) {
        if (reference_taken[j] || !SameName(t.seq[i].chain, r.seq[j].chain)) continue;
        const Score sc = pairer.Exact(i, j);
        best_seen = std::max(best_seen, sc.identity);
        if (sc.identity >= std::max(bar, kNameTrust)) take(i, j);
        break;
      }
    // The rest, best first.
    struct Candidate {
      std::size_t i, j;
      Score score;
      bool named;
    };
    std::vector<Candidate> candidates;
    const bool one_pair = t.size() == 1 && r.size() == 1;
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (partner[i] >= 0) continue;
      for (std::size_t j = 0; j < r.size(); ++j) {
        if (reference_taken[j]) continue;
        // One possible pair is aligned whatever the bound says: it is
        // compared when it passes.
        if (!one_pair && t.seq[i].sequence != r.seq[j].sequence) {
          const double bound = pairer.Bound(i, j);
          if (bound < bar) {
            best_seen = std::max(best_seen, bound);
            continue;
          }
        }
        const Score sc = pairer.Exact(i, j);
        best_seen = std::max(best_seen, sc.identity);
        if (sc.identity >= bar) candidates.push_back({i, j, sc, SameName(t.seq[i].chain, r.seq[j].chain)});
      }
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      if (a.score.identity != b.score.identity) return a.score.identity > b.score.identity;
      if (a.score.aligned != b.score.aligned) return a.score.aligned > b.score.aligned;
      if (a.named != b.named) return a.named;
      return a.i != b.i ? a.i < b.i : a.j < b.j;
    });
    for (const Candidate& c : candidates)
      if (partner[c.i] < 0 && !reference_taken[c.j]) take(c.i, c.j);

    Assigner(target, reference, pairer).Run(partner);
    std::fill(reference_taken.begin(), reference_taken.end(), false);
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (partner[i] < 0) continue;
      const auto j = static_cast<std::size_t>(partner[i]);
      reference_taken[j] = true;
      const Texts& x = pairer.Align(i, j);
      plan.pairs.push_back({t.seq[i], r.seq[j], x.target, x.reference});
    }
  }
  for (std::size_t i = 0; i < t.size(); ++i)
    if (partner[i] < 0) plan.unpaired_target.push_back(t.chain[i]);
  for (std::size_t j = 0; j < r.size(); ++j)
    if (!reference_taken[j]) plan.unpaired_reference.push_back(r.chain[j]);
  if (plan.pairs.empty()) {
    plan.status = CompareStatus::kNotSameProtein;
    plan.error = "sequence identity " + Fixed2(best_seen) + " to the reference (at most; --min-identity " +
                 Bar(bar) + "): not the same protein? --min-identity 0 compares anyway";
  }
  return plan;
}

}  // namespace quorel
