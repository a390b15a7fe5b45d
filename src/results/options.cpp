/*
 * Turns chain pairings given as text into a list, refusing a chain name already used on the same
 * side. ParseChains splits the text and checks its syntax, then hands each item to
 * AddChainPairing, which keeps the rules on names; both return false with the reason in error.
 */
#include "results/options.h"

#include <utility>

namespace quorel::results {

const char* ModelsName(bool all_models) { return all_models ? "all" : "first"; }

bool AddChainPairing(ChainPairing pairing, std::vector<ChainPairing>& out, std::string& error) {
  if (pairing.target.empty() || pairing.reference.empty()) {
    error = "'" + pairing.target + "=" + pairing.reference + "' is not TARGET=REFERENCE";
    return false;
  }
  const auto paired = [&out](std::string ChainPairing::*side, const std::string& name) {
    for (const ChainPairing& p : out)
      if (p.*side == name) return true;
    return false;
  };
  if (paired(&ChainPairing::target, pairing.target)) {
    error = "target chain '" + pairing.target + "' is paired twice";
    return false;
  }
  if (paired(&ChainPairing::reference, pairing.reference)) {
    error = "reference chain '" + pairing.reference + "' is paired twice";
    return false;
  }
  out.push_back(std::move(pairing));
  return true;
}

bool ParseChains(const std::string& text, std::vector<ChainPairing>& out, std::string& error) {
  std::size_t at = 0;
  // An empty text or a trailing comma leaves an empty item, which has no '=' and is refused.
  // Pairings before a bad item stay in out: "A=B," appends A=B, then fails on ''.
  while (true) {
    const std::size_t comma = text.find(',', at);
    const std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == item.size() ||
        item.find('=', eq + 1) != std::string::npos) {
      error = "'" + item + "' is not TARGET=REFERENCE";
      return false;
    }
    if (!AddChainPairing({item.substr(0, eq), item.substr(eq + 1)}, out, error)) return false;
    if (comma == std::string::npos) return true;
    at = comma + 1;
  }
}

}  // namespace quorel::results
