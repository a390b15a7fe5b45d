// Topology file reader: partial charges and atom types into the global
// tables charges and atm2che.
#include "forcefield/topology.h"

#include <fstream>
#include <sstream>

#include "model/globals.h"
#include "model/resatom.h"

bool ReadTop(const std::string& path) {
  std::ifstream in;
  if (!OpenInput(path, in)) {
    ReportOpenError(path);
    return false;
  }
  // These keep their values from line to line; a line changes one only
  // when it carries the token.
  std::string resName, atomName, atomType;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string keyword, token;
    fields >> keyword;
    if (keyword == "RESI") {
      if (fields >> token) resName = token;
    } else if (keyword == "ATOM") {
      if (fields >> token) atomName = token;
      if (fields >> token) atomType = token;
      const std::string key = resName + atomName;
      float& charge = charges[key];
      float value = 0.0f;
      if (fields >> value) charge = value;
      atm2che[key] = atomType;
    }
  }
  return true;
}
