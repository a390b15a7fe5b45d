#include <cstdlib>

#include "core/pdb_declared_internal.h"
#include "core/pdb_text.h"

namespace quorel::pdbtext {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

char Column(std::string_view line, std::size_t column) {
  return column <= line.size() ? line[column - 1] : ' ';
}

bool IsNumber(std::string_view s) {
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The column header of the missing-residue table: "M RES C SSSEQI", or
// "RES C SSSEQI" when the model column is left out (NMR entries whose
// every model lacks the same residues).
bool IsMissingHeader(std::string_view line) {
  const std::string_view text = Trim(Field(line, 11, 72));
  return text == "M RES C SSSEQI" || text == "RES C SSSEQI";
}

// One row of the table: model in columns 12-14 (blank: every model), the
// residue name in 16-18, chain 20, number 22-26, insertion code 27. A row
// that does not read so is skipped.
bool ReadMissingRow(std::string_view line, UnmodelledResidue& out) {
  const std::string_view model = Trim(Field(line, 12, 14));
  const std::string_view name = Trim(Field(line, 15, 18));
  const std::string_view number = Trim(Field(line, 22, 26));
  if (name.empty() || !IsNumber(number) || (!model.empty() && !IsNumber(model))) return false;
  out.model = model.empty() ? 0 : std::atoi(std::string(model).c_str());
  out.name = Name(name);
  out.chain = std::string(1, Column(line, 20));
  out.number = std::atoi(std::string(number).c_str());
  out.icode = Column(line, 27);
  return true;
}

// A SEQRES line: chain in column 12, up to 13 names in columns 20-70,
// one every four columns (older files number their lines past 72).
void ReadSeqres(std::string_view line, Structure& s) {
  const std::string chain(1, Column(line, 12));
  DeclaredSequence* seq = nullptr;
  // Chains come one after the other: the last one is looked at first.
  if (!s.declared.empty() && s.declared.back().chain == chain) seq = &s.declared.back();
  for (std::size_t i = 0; seq == nullptr && i < s.declared.size(); ++i)
    if (s.declared[i].chain == chain) seq = &s.declared[i];
  if (seq == nullptr) {
    seq = &s.declared.emplace_back();
    seq->chain = chain;
  }
  for (std::size_t at = 20; at <= 68; at += 4) {
    const std::string_view name = Trim(Field(line, at, at + 2));
    if (!name.empty()) seq->residues.emplace_back(name);
  }
}

}  // namespace

void ReadDeclared(const std::vector<std::string>& lines, Structure& s) {
  bool in_table = false;
  for (const std::string& line : lines) {
    if (line.compare(0, 6, "SEQRES") == 0) {
      ReadSeqres(line, s);
      continue;
    }
    if (!in_table) {
      if (IsMissingHeader(line)) in_table = s.lists_unmodelled = true;
      continue;
    }
    UnmodelledResidue u;
    if (ReadMissingRow(line, u)) s.unmodelled.push_back(std::move(u));
  }
}

}  // namespace quorel::pdbtext
