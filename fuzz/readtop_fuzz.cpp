// Fuzz target: ReadTop on arbitrary topology text. The two tables are
// emptied before each input and compared with a plain line-by-line
// reading: keys and atom types exactly, charges where the token is a
// simple decimal number.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "forcefield/topology.h"
#include "fuzz_support.h"
#include "model/globals.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::SilenceStdout();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzz::WriteScratch("top.rtf", text);

  std::map<std::string, std::string> types;
  std::map<std::string, float> simpleCharges;  // keys whose last ATOM line had a simple charge
  std::string resName, atomName, atomType;
  for (std::string_view line : fuzz::SplitLines(text)) {
    const std::vector<std::string> tokens = fuzz::Tokens(line);
    if (tokens.empty()) continue;
    if (tokens[0] == "RESI") {
      if (tokens.size() > 1) resName = tokens[1];
    } else if (tokens[0] == "ATOM") {
      if (tokens.size() > 1) atomName = tokens[1];
      if (tokens.size() > 2) atomType = tokens[2];
      const std::string key = resName + atomName;
      types[key] = atomType;
      if (tokens.size() > 3 && fuzz::SimpleNumber(tokens[3]))
        simpleCharges[key] = std::strtof(tokens[3].c_str(), nullptr);
      else
        simpleCharges.erase(key);
    }
  }

  charges.clear();
  atm2che.clear();
  FUZZ_CHECK(ReadTop(path));
  FUZZ_CHECK(atm2che.size() == types.size());
  FUZZ_CHECK(charges.size() == types.size());
  for (const auto& [key, type] : types) {
    const auto found = atm2che.find(key);
    FUZZ_CHECK(found != atm2che.end() && found->second == type);
    FUZZ_CHECK(charges.count(key) == 1);
  }
  for (const auto& [key, charge] : simpleCharges) FUZZ_CHECK(charges.at(key) == charge);
  return 0;
}
