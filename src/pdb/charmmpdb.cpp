/*
 * Runs the shared pdbline readers with PDB name mapping, the hydrogen test and the numbered
 * warning all switched off; both overloads only choose options.
 */
#include "pdb/charmmpdb.h"

#include "pdb/pdbline.h"

bool ReadPDB_charmm(const std::string& path, AtomList& atoms, ResIndex& resIndex) {
  const pdbline::ReaderOptions options{/*pdbNaming=*/false, /*hydrogenTest=*/false,
                                       /*numberedWarning=*/false};
  return pdbline::ReadIndexed(path, atoms, resIndex, options);
}

bool ReadPDB_charmm(const std::string& path, AtomList& atoms) {
  return pdbline::ReadPlain(path, atoms, /*pdbNaming=*/false);
}
