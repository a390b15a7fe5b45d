// Fuzz target: the two-argument ReadPDB (PDB naming, no dictionary): every
// ATOM line of at least 54 characters and of the first alternate location
// becomes one atom, in file order, hydrogens included.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "pdb/readpdb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::SilenceStdout();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzz::WriteScratch("input.pdb", text);

  AtomList atoms;
  FUZZ_CHECK(ReadPDB(path, atoms));
  for (const ResUnit& atom : atoms) FUZZ_CHECK(atom.coord.size() == 3);
  fuzz::CheckSameAtoms(atoms, fuzz::ReferenceRecords(text, /*pdbNaming=*/true, /*hydrogenTest=*/false));
  return 0;
}
