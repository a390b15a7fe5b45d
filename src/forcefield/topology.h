// Reader of force-field topology files in the CHARMM residue-topology
// layout.
#pragma once

#include <string>

// Files the partial charge and atom type of every ATOM line under the key
// residue name + atom name (ALA and CB give ALACB) in charges and atm2che.
// Only lines whose first token is exactly RESI (sets the current residue)
// or ATOM (name, type, charge) are read; everything else is passed over, so
// ATOM lines after a PRES line count for the last RESI. Tables are added
// to, not emptied. A missing token keeps the previous line's value; an
// unreadable charge leaves an existing entry as it was (0 for a new one).
// Returns false after "Error in Opening <path>" when the file cannot be
// opened.
bool ReadTop(const std::string& path);
