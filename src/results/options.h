// What a run compares by, shared by quorel-batch and Python: the engine's
// options, the model choice and the reading's aliases, with the names the
// command line, the JSON document and Python give them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/compare.h"

namespace quorel::results {

struct RunOptions {
  CompareOptions compare;
  bool all_models = false;     // every model of a target, else its first
  std::int32_t ref_model = 0;  // the reference's model serial; 0: its first
  bool aliases = true;         // MSE as MET and the like, when reading
  // Row::residues made: off for a run whose outputs show no residue (a
  // summary table alone), where they would be most of a row's cost.
  bool residue_rows = true;
};

// "first" or "all".
const char* ModelsName(bool all_models);

// Appends a pairing; false, with error saying why, when either chain is
// already paired (one chain cannot face two) or a name is empty.
bool AddChainPairing(ChainPairing pairing, std::vector<ChainPairing>& out, std::string& error);

// "T=R[,T=R...]", names taken whole, into out; false with error saying
// why (the item, without the option's name) otherwise.
bool ParseChains(const std::string& text, std::vector<ChainPairing>& out, std::string& error);

}  // namespace quorel::results
