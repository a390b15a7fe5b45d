#include "residue/modified.h"

#include <algorithm>

#include "residue/codes.h"

namespace quorel {

namespace {

struct Tabulated {
  const char* name;
  char code;  // lower case
};

constexpr Tabulated kTabulated[] = {
#include "modified_tabulated.inc"
};

// Tabulated amino acids not read as a parent: chromophores that span
// several residues of the chain, residues the table gives 'a' though they
// are no alanine (ornithine, aminobutyric and aminoisobutyric acid, ...),
// and MSE, an alias that also renames SE.
constexpr std::string_view kNotRead[] = {
    "CR2", "CR8", "CRF", "CRO", "CRQ", "GYS", "NRQ",  // chromophores
    "ABA", "AIB", "ALC", "DAB", "MAA", "MDO", "ORN",  // 'a' without being alanine
    "MSE",
};

}  // namespace

const std::vector<std::pair<std::string_view, std::string_view>>& ModifiedResidues() {
  static const std::vector<std::pair<std::string_view, std::string_view>> table = [] {
    std::vector<std::pair<std::string_view, std::string_view>> out;
    for (const Tabulated& t : kTabulated) {
      const std::string_view name(t.name);
      if (std::find(std::begin(kNotRead), std::end(kNotRead), name) != std::end(kNotRead)) continue;
      const std::string_view parent = ResidueOfOneLetter(static_cast<char>(t.code - 'a' + 'A'));
      if (!parent.empty()) out.emplace_back(name, parent);
    }
    std::sort(out.begin(), out.end());
    return out;
  }();
  return table;
}

std::string_view ParentOfModified(std::string_view name) {
  const auto& table = ModifiedResidues();
  const auto it = std::lower_bound(table.begin(), table.end(), name,
                                   [](const auto& row, std::string_view n) { return row.first < n; });
  return it != table.end() && it->first == name ? it->second : std::string_view();
}

}  // namespace quorel
