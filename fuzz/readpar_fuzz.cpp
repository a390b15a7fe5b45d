// Fuzz target: ReadPar on arbitrary parameter text. The two tables are
// emptied before each input and compared with a plain line-by-line
// reading of the nonbonded section: the set of keys exactly, values where
// the tokens are simple decimal numbers.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "forcefield/parameter.h"
#include "fuzz_support.h"
#include "model/globals.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::SilenceStdout();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzz::WriteScratch("par.prm", text);

  std::set<std::string> keys;
  std::map<std::string, float> simpleEpsilon, simpleRadius;  // the last line of the key was simple
  bool inside = false;
  for (std::string_view line : fuzz::SplitLines(text)) {
    const std::vector<std::string> t = fuzz::Tokens(line);
    if (t.empty() || t[0][0] == '!') continue;
    if (t[0] == "NONBONDED") {
      inside = true;
    } else if (inside) {
      keys.insert(t[0]);
      const bool eps = t.size() > 2 && fuzz::SimpleNumber(t[2]);
      const bool rad = eps && t.size() > 3 && fuzz::SimpleNumber(t[3]);
      if (eps)
        simpleEpsilon[t[0]] = std::strtof(t[2].c_str(), nullptr);
      else
        simpleEpsilon.erase(t[0]);
      if (rad)
        simpleRadius[t[0]] = std::strtof(t[3].c_str(), nullptr);
      else
        simpleRadius.erase(t[0]);
    }
    if (t[0] == "HBOND") inside = false;
  }

  epsilon.clear();
  radhalf.clear();
  FUZZ_CHECK(ReadPar(path));
  FUZZ_CHECK(epsilon.size() == keys.size());
  FUZZ_CHECK(radhalf.size() == keys.size());
  for (const std::string& key : keys) FUZZ_CHECK(epsilon.count(key) == 1 && radhalf.count(key) == 1);
  for (const auto& [key, value] : simpleEpsilon) FUZZ_CHECK(epsilon.at(key) == value);
  for (const auto& [key, value] : simpleRadius) FUZZ_CHECK(radhalf.at(key) == value);
  return 0;
}
