#include "results/options.h"

namespace quorel::results {

const char* ModelsName(bool all_models) { return all_models ? "all" : "first"; }

}  // namespace quorel::results
