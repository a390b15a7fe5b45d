// Fuzz target: the three-argument ReadPDB (PDB naming, hydrogen test,
// dictionary grouping), checked for its structural invariants and against
// a plain re-reading of the same lines grouped by the dictionary.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "pdb/readpdb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::SilenceStdout();
  fuzz::LoadShippedDictionary();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzz::WriteScratch("input.pdb", text);

  AtomList atoms;
  ResIndex resIndex;
  FUZZ_CHECK(ReadPDB(path, atoms, resIndex));
  fuzz::CheckIndexed(atoms, resIndex);

  AtomList wantAtoms;
  ResIndex wantIndex;
  std::vector<bool> breaks;
  const AtomList kept = fuzz::ReferenceRecords(text, /*pdbNaming=*/true, /*hydrogenTest=*/true, &breaks);
  fuzz::GroupByDictionary(kept, wantAtoms, wantIndex, &breaks);
  fuzz::CheckSameAtoms(atoms, wantAtoms);
  FUZZ_CHECK(resIndex == wantIndex);
  return 0;
}
