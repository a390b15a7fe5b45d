// Whole-process yardstick for the end-to-end runs:
//   gemmi_read_yardstick TARGET REF
// parses both files with gemmi's PDB reader, takes the one-letter codes of
// the amino-acid residues of the first model and aligns them with the
// plain one-row, byte-per-cell fill. Prints the aligned length.
#include <cctype>
#include <cstdio>
#include <gemmi/pdb.hpp>
#include <gemmi/resinfo.hpp>
#include <string>

#include "plain_fill.h"

namespace {

std::string Sequence(const gemmi::Structure& st) {
  std::string seq;
  if (st.models.empty()) return seq;
  for (const gemmi::Chain& chain : st.models[0].chains) {
    for (const gemmi::Residue& res : chain.residues) {
      const gemmi::ResidueInfo info = gemmi::find_tabulated_residue(res.name);
      if (info.is_amino_acid())
        seq += static_cast<char>(std::toupper(static_cast<unsigned char>(info.one_letter_code)));
    }
  }
  return seq;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: gemmi_read_yardstick TARGET REF\n");
    return 2;
  }
  const gemmi::Structure target = gemmi::read_pdb_file(argv[1]);
  const gemmi::Structure reference = gemmi::read_pdb_file(argv[2]);
  const nw_bench::AlignedTexts aln = nw_bench::PlainFill(Sequence(target), Sequence(reference));
  std::printf("%zu aligned columns\n", aln.a.size());
  return 0;
}
