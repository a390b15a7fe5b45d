// Reader of the nonbonded section of force-field parameter files in the
// CHARMM parameter layout.
#pragma once

#include <string>

// Files epsilon (third column) and Rmin/2 (fourth column) of every line
// between a NONBONDED line and the next HBOND line under the atom type in
// the first column, as written (no unit or sign change). Lines whose first
// token begins with "!" and blank lines are passed over. The HBOND line
// itself is still read as a parameter line before it closes the section;
// a continuation line of the section options is read as one too. Reading
// a line stops at its first missing or unreadable value: an entry made by
// the line keeps 0 there, an existing entry keeps its value. Tables are
// added to, not emptied. Returns false after "Error in Opening <path>" when
// the file cannot be opened.
bool ReadPar(const std::string& path);
