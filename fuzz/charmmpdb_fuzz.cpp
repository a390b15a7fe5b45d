// Fuzz target: both forms of ReadPDB_charmm (names as written, no hydrogen
// test). The plain form must give every kept line in file order, the
// indexed form the dictionary grouping of exactly those records.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "pdb/charmmpdb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::SilenceStdout();
  fuzz::LoadShippedDictionary();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzz::WriteScratch("input.pdb", text);
  std::vector<bool> breaks;
  const AtomList kept = fuzz::ReferenceRecords(text, /*pdbNaming=*/false, /*hydrogenTest=*/false, &breaks);

  AtomList plain;
  FUZZ_CHECK(ReadPDB_charmm(path, plain));
  fuzz::CheckSameAtoms(plain, kept);

  AtomList atoms;
  ResIndex resIndex;
  FUZZ_CHECK(ReadPDB_charmm(path, atoms, resIndex));
  fuzz::CheckIndexed(atoms, resIndex);
  AtomList wantAtoms;
  ResIndex wantIndex;
  fuzz::GroupByDictionary(kept, wantAtoms, wantIndex, &breaks);
  fuzz::CheckSameAtoms(atoms, wantAtoms);
  FUZZ_CHECK(resIndex == wantIndex);
  return 0;
}
