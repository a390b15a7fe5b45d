#include "results/options.h"

namespace quorel::results {

namespace {

constexpr FitAtoms kFits[] = {FitAtoms::kBackbone, FitAtoms::kCA, FitAtoms::kHeavy, FitAtoms::kFirstFour};

}  // namespace

const char* FitName(FitAtoms fit) {
  switch (fit) {
    case FitAtoms::kFirstFour:
      return "first4";
    case FitAtoms::kBackbone:
      return "backbone";
    case FitAtoms::kCA:
      return "ca";
    case FitAtoms::kHeavy:
      return "heavy";
  }
  return "?";
}

std::optional<FitAtoms> ParseFit(std::string_view name) {
  for (const FitAtoms f : kFits)
    if (name == FitName(f)) return f;
  return std::nullopt;
}

const char* ModelsName(bool all_models) { return all_models ? "all" : "first"; }

}  // namespace quorel::results
