// Fuzz target: ReadRes on arbitrary dictionary text. The four tables are
// emptied before each input and compared with a token-by-token reading of
// the grammar ("RES" and a name start a type; other tokens are atom names
// of the latest type, those before any "RES" belonging to type 0).
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "model/globals.h"
#include "model/resatom.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::SilenceStdout();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzz::WriteScratch("ResAtom.inp", text);

  // Expected tables. A "RES" that ends the input names its type "".
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> atoms(1);
  const std::vector<std::string> tokens = fuzz::Tokens(text);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] == "RES") {
      names.push_back(i + 1 < tokens.size() ? tokens[++i] : std::string());
      if (names.size() > 1) atoms.emplace_back();
    } else {
      atoms.back().push_back(tokens[i]);
    }
  }

  fuzz::ClearDictionary();
  FUZZ_CHECK(ReadRes(path));
  FUZZ_CHECK(stdname.size() == res2atm2num.size());
  FUZZ_CHECK(stdname == atoms);
  FUZZ_CHECK(num2res == names);
  // Type numbers are 16-bit: only the first 32768 types are filed in
  // res2num, and of two equal names the later one wins.
  const std::size_t filed = std::min<std::size_t>(names.size(), 32768);
  std::map<std::string, std::int16_t> last;
  for (std::size_t k = 0; k < filed; ++k) last[names[k]] = static_cast<std::int16_t>(k);
  FUZZ_CHECK(res2num.size() == last.size());
  for (const auto& [name, k] : last) {
    const auto found = res2num.find(name);
    FUZZ_CHECK(found != res2num.end() && found->second == k);
    FUZZ_CHECK(num2res[static_cast<std::size_t>(k)] == name);
  }
  for (std::size_t k = 0; k < stdname.size(); ++k) {
    std::map<std::string, std::int32_t> positions;
    for (std::size_t j = 0; j < stdname[k].size(); ++j)
      positions[stdname[k][j]] = static_cast<std::int32_t>(j);
    FUZZ_CHECK(res2atm2num[k] == positions);
  }

  // A second load is refused and changes nothing.
  const std::size_t types = stdname.size();
  FUZZ_CHECK(!ReadRes(path));
  FUZZ_CHECK(stdname.size() == types && num2res == names);
  return 0;
}
