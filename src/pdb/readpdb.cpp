/*
 * Runs the shared pdbline readers with PDB naming on; the residue-grouped form also turns on the
 * hydrogen test and numbered warnings.
 */
#include "pdb/readpdb.h"

#include "pdb/pdbline.h"

bool ReadPDB(const std::string& path, AtomList& atoms, ResIndex& resIndex) {
  const pdbline::ReaderOptions options{/*pdbNaming=*/true, /*hydrogenTest=*/true,
                                       /*numberedWarning=*/true};
  return pdbline::ReadIndexed(path, atoms, resIndex, options);
}

bool ReadPDB(const std::string& path, AtomList& atoms) {
  return pdbline::ReadPlain(path, atoms, /*pdbNaming=*/true);
}
