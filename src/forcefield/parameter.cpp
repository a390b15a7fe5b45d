// Parameter file reader: nonbonded well depths and radii into the global
// tables epsilon and radhalf.
#include "forcefield/parameter.h"

#include <fstream>
#include <sstream>

#include "model/globals.h"
#include "model/resatom.h"

namespace {

// Reads the next number of a parameter line into entry; once one read has
// failed the line is done and nothing further is read from it.
void ReadValue(std::istringstream& fields, float& entry) {
  if (!fields) return;
  float value = 0.0f;
  if (fields >> value) entry = value;
}

}  // namespace

bool ReadPar(const std::string& path) {
  std::ifstream in;
  if (!OpenInput(path, in)) {
    ReportOpenError(path);
    return false;
  }
  bool inside = false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string w;
    if (!(fields >> w)) continue;
    if (w[0] == '!') continue;
    if (w == "NONBONDED") {
      inside = true;
    } else if (inside) {
      std::string skipped;
      fields >> skipped;
      ReadValue(fields, epsilon[w]);
      ReadValue(fields, radhalf[w]);
    }
    // Tested after the parameter line above: the HBOND line is read as
    // one before it closes the section.
    if (w == "HBOND") inside = false;
  }
  return true;
}
