// Fuzz target: the batch front end on two structure texts, from reading
// (as from memory) through the comparison to the three output texts.
// Input: one flag byte (bit 0: every model; bits 1-2: the fit rule; bit 3:
// mutated pairs left out of the fit; bit 4: no aliases; bit 5: every score;
// bit 6: the pruned fit at 1 A), the target text,
// a NUL byte, the reference text. Invariants: no crash; one row per model
// compared (one with --models first); both structures' spans tile their
// parents; a row's counts agree with each other and with its per-residue
// rows (aligned pairs, mutated pairs, residues of each side); an ok row
// has a finite RMSD over a positive number of atoms and a proper rotation;
// every summary line has its fields and every per-residue line its own,
// one per alignment column (five and ten besides the declared figures);
// the JSON document parses; the moved target of the first row, read again
// and compared, gives the same counts and an RMSD within 0.002 A
// (coordinates below 1000 A).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "../tests/batch/json_check.h"
#include "batch/batch.h"
#include "batch/format.h"
#include "core/dictionary.h"
#include "core/error.h"
#include "formats/detect.h"
#include "formats/input.h"
#include "formats/read.h"
#include "fuzz_support.h"
#include "results/figures.h"
#include "results/tables.h"
#include "structure_check.h"

namespace {

const quorel::Dictionary& Shipped() {
  static const quorel::Dictionary dict = quorel::Dictionary::Load(QUOREL_FUZZ_DICTIONARY);
  return dict;
}

std::size_t Count(std::string_view text, char c) {
  std::size_t n = 0;
  for (char x : text) n += x == c;
  return n;
}

void CheckRow(const quorel::results::Row& row) {
  FUZZ_CHECK(row.ok == row.error.empty());
  if (row.ok) {
    FUZZ_CHECK(row.has_alignment && row.has_fit);
    FUZZ_CHECK(std::isfinite(row.rmsd) && row.rmsd >= 0);
    FUZZ_CHECK(row.fitted_atoms > 0);
    const quorel::Mat3& R = row.motion.R;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double dot = 0;
        for (int k = 0; k < 3; ++k) dot += R.m[i][k] * R.m[j][k];
        FUZZ_CHECK(std::fabs(dot - (i == j ? 1.0 : 0.0)) < 1e-6);
      }
    const double det = R.m[0][0] * (R.m[1][1] * R.m[2][2] - R.m[1][2] * R.m[2][1]) -
                       R.m[0][1] * (R.m[1][0] * R.m[2][2] - R.m[1][2] * R.m[2][0]) +
                       R.m[0][2] * (R.m[1][0] * R.m[2][1] - R.m[1][1] * R.m[2][0]);
    FUZZ_CHECK(std::fabs(det - 1) < 1e-6);
  }
  if (!row.has_alignment) return;
  FUZZ_CHECK(row.identical <= row.aligned);
  FUZZ_CHECK(row.aligned <= row.target_residues && row.aligned <= row.reference_residues);
  std::size_t pairs = 0, mutated = 0, target_side = 0, reference_side = 0;
  for (const quorel::results::ResidueRow& r : row.residues) {
    FUZZ_CHECK(!r.aligned || (r.target.present && r.reference.present));
    FUZZ_CHECK(!r.mutated || r.aligned);
    pairs += r.aligned;
    mutated += r.mutated;
    target_side += r.target.present;
    reference_side += r.reference.present;
    FUZZ_CHECK(!(r.rmsd < 0) && !(r.ca_deviation < 0) && !(r.heavy_rmsd < 0));
  }
  FUZZ_CHECK(pairs == row.aligned);
  FUZZ_CHECK(mutated == row.mutations.size());
  FUZZ_CHECK(row.mutations.size() == row.aligned - row.identical);
  FUZZ_CHECK(target_side == row.target_residues && reference_side == row.reference_residues);
}

bool SmallCoordinates(const quorel::Structure& s) {
  for (const quorel::Vec3& v : s.coords)
    if (!(std::fabs(v.x) < 1000 && std::fabs(v.y) < 1000 && std::fabs(v.z) < 1000)) return false;
  return true;
}

void CheckTsv(std::string_view text, std::size_t lines, std::size_t fields) {
  FUZZ_CHECK(Count(text, '\n') == lines);
  FUZZ_CHECK(text.empty() || text.back() == '\n');
  FUZZ_CHECK(Count(text, '\t') == lines * (fields - 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t flags = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t nul = rest.find('\0');
  if (nul == std::string_view::npos) return 0;
  const std::string_view target_text = rest.substr(0, nul), reference_text = rest.substr(nul + 1);

  quorel::batch::BatchOptions options;
  options.reference = "ref.pdb";
  // The three tables asked for: the rows carry their residues.
  options.residues = "residues.tsv";
  options.json = "out.json";
  options.models = (flags & 1) ? quorel::batch::ModelChoice::kAll : quorel::batch::ModelChoice::kFirst;
  constexpr quorel::FitAtoms kFits[] = {quorel::FitAtoms::kBackbone, quorel::FitAtoms::kCA,
                                        quorel::FitAtoms::kHeavy, quorel::FitAtoms::kFirstFour};
  options.fit = kFits[(flags >> 1) & 3];
  options.exclude_mutated = (flags & 8) != 0;
  options.aliases = (flags & 16) == 0;
  options.window = 8;
  if ((flags & 32) != 0) options.scores = quorel::ScoreSet::All();
  if ((flags & 64) != 0) {
    options.prune = 1.0;
    options.scores.prune = true;
  }

  quorel::Structure target, reference;
  quorel::Diagnostics target_diags, reference_diags;
  try {
    reference = quorel::ParseStructure(reference_text, "ref.pdb", Shipped(),
                                       quorel::batch::MakeBuildOptions(options, quorel::Side::kReference),
                                       reference_diags);
    target =
        quorel::ParseStructure(target_text, "t.pdb", Shipped(),
                               quorel::batch::MakeBuildOptions(options, quorel::Side::kTarget), target_diags);
  } catch (const quorel::Error&) {
    return 0;  // refused input: the batch fails that row or stops before work
  }
  fuzz::CheckStructure(reference);
  fuzz::CheckStructure(target);
  std::string plain;
  if (quorel::IsGzip(target_text)) plain = quorel::Gunzip(target_text, "t.pdb");
  const std::string_view text = quorel::IsGzip(target_text) ? std::string_view(plain) : target_text;
  const quorel::batch::TargetOutcome outcome =
      quorel::batch::CompareTarget("t.pdb", target, target_diags, reference, options, true, std::string(text),
                                   quorel::DetectFormat(text), false);

  const std::size_t want_rows = options.models == quorel::batch::ModelChoice::kAll && target.models.size() > 1
                                    ? target.models.size()
                                    : 1;
  FUZZ_CHECK(outcome.rows.size() == want_rows);
  std::string json = quorel::batch::JsonHead(options);
  bool first = true;
  FUZZ_CHECK(outcome.moved.size() == outcome.rows.size());
  for (const quorel::results::Row& row : outcome.rows) {
    CheckRow(row);
    // Fields besides the declared figures: target, model, status,
    // mutation list, error; and per residue the two sides' chain, number
    // and name, with target, model, mutated and atoms, and after the
    // figures the status and the two sides' modified names.
    const auto shown = [&](const auto& figures) {
      return static_cast<std::size_t>(
          std::count_if(std::begin(figures), std::end(figures),
                        [&](const auto& f) { return quorel::results::Shown(f.needs, options.scores); }));
    };
    CheckTsv(quorel::results::SummaryLine(row, options.scores), 1,
             5 + shown(quorel::results::kTargetFigures));
    CheckTsv(quorel::results::ResidueLines(row, options.scores), row.residues.size(),
             13 + shown(quorel::results::kResidueFigures));
    json += quorel::results::JsonResult(row, first, options.scores);
    first = false;
  }
  json += quorel::results::JsonTail();
  FUZZ_CHECK(batch_test::IsValidJson(json));

  // The first row's moved target compares as the target did.
  const quorel::results::Row& row = outcome.rows.front();
  if (!row.ok || !SmallCoordinates(target) || !SmallCoordinates(reference)) return 0;
  quorel::Structure moved;
  quorel::Diagnostics moved_diags;
  try {
    moved =
        quorel::ParseStructure(outcome.moved.front(), "t.pdb", Shipped(),
                               quorel::batch::MakeBuildOptions(options, quorel::Side::kTarget), moved_diags);
  } catch (const quorel::Error& e) {
    fuzz::Fail(e.what(), __FILE__, __LINE__);
  }
  if (moved.models.size() > 1) moved = moved.model(row.model);
  if (!SmallCoordinates(moved)) return 0;
  const quorel::Comparison again =
      quorel::Compare(moved, reference, quorel::batch::MakeCompareOptions(options));
  FUZZ_CHECK(again.status == quorel::CompareStatus::kOk);
  FUZZ_CHECK(again.aligned == row.aligned && again.fit_target_atoms.size() == row.fitted_atoms);
  FUZZ_CHECK(std::fabs(again.rmsd - row.rmsd) <= 0.002);
  return 0;
}
