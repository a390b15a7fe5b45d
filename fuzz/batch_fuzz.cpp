// Fuzz target: the batch front end on two structure texts, from reading
// (as from memory) through the comparison to the three output texts.
// Input: one flag byte (bit 0: every model; bits 1-2: the fit rule; bit 3:
// mutated pairs left out of the fit; bit 4: no aliases), the target text,
// a NUL byte, the reference text. Invariants: no crash; one row per model
// compared (one with --models first); every summary line has its twelve
// fields and every per-residue line its thirteen, one per alignment
// column; the JSON document parses.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../tests/batch/json_check.h"
#include "batch/batch.h"
#include "batch/format.h"
#include "core/dictionary.h"
#include "core/error.h"
#include "formats/read.h"
#include "fuzz_support.h"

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
  options.models = (flags & 1) ? quorel::batch::ModelChoice::kAll : quorel::batch::ModelChoice::kFirst;
  constexpr quorel::FitAtoms kFits[] = {quorel::FitAtoms::kBackbone, quorel::FitAtoms::kCA, quorel::FitAtoms::kHeavy,
                                        quorel::FitAtoms::kFirstFour};
  options.fit = kFits[(flags >> 1) & 3];
  options.exclude_mutated = (flags & 8) != 0;
  options.aliases = (flags & 16) == 0;
  options.window = 8;

  quorel::Structure target, reference;
  quorel::Diagnostics target_diags, reference_diags;
  try {
    reference = quorel::ParseStructure(reference_text, "ref.pdb", Shipped(),
                                       quorel::batch::MakeBuildOptions(options, quorel::Side::kReference),
                                       reference_diags);
    target = quorel::ParseStructure(target_text, "t.pdb", Shipped(),
                                    quorel::batch::MakeBuildOptions(options, quorel::Side::kTarget), target_diags);
  } catch (const quorel::Error&) {
    return 0;  // refused input: the batch fails that row or stops before work
  }
  const quorel::batch::TargetOutcome outcome = quorel::batch::CompareTarget(
      "t.pdb", target, target_diags, reference, options, false, target_text, quorel::Format::kPdb, false);

  const std::size_t want_rows =
      options.models == quorel::batch::ModelChoice::kAll && target.models.size() > 1 ? target.models.size() : 1;
  FUZZ_CHECK(outcome.rows.size() == want_rows);
  std::string json = quorel::batch::JsonHead(options);
  bool first = true;
  for (const quorel::batch::Row& row : outcome.rows) {
    FUZZ_CHECK(row.ok == row.error.empty());
    CheckTsv(quorel::batch::SummaryLine(row), 1, 12);
    CheckTsv(quorel::batch::ResidueLines(row), row.residues.size(), 13);
    json += quorel::batch::JsonResult(row, first);
    first = false;
  }
  json += quorel::batch::JsonTail();
  FUZZ_CHECK(batch_test::IsValidJson(json));
  return 0;
}
