// Fuzz target: a list of target paths on standard input, as quorel-batch
// reads it. Input: one flag byte (bit 0: NUL-separated, as -0), then the
// list. Invariants: no crash; a NUL-separated list gives no empty entry
// and no entry holding a NUL; a line list gives no blank entry and no
// entry holding a line feed; every entry's table field holds no tab, line
// end or NUL; an entry holding a NUL fails its row without a file being
// opened, with the documented message.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "batch/batch.h"
#include "batch/discover.h"
#include "core/dictionary.h"
#include "fuzz_support.h"
#include "results/tables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool null_separated = (data[0] & 1) != 0;
  std::istringstream list(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  const quorel::batch::Discovery d = quorel::batch::DiscoverTargets({"-"}, list, null_separated);
  static const quorel::Structure reference;
  static const quorel::Dictionary dictionary;
  const quorel::batch::BatchOptions options;
  for (const quorel::batch::TargetFile& f : d.files) {
    FUZZ_CHECK(!f.target.empty());
    if (null_separated) {
      FUZZ_CHECK(f.target.find('\0') == std::string::npos);
    } else {
      FUZZ_CHECK(f.target.find('\n') == std::string::npos);
      FUZZ_CHECK(f.target.find_first_not_of(" \t") != std::string::npos);
    }
    const std::string field = quorel::results::TsvField(f.target);
    FUZZ_CHECK(field.find_first_of(std::string("\t\n\r\0", 4)) == std::string::npos);
    if (f.target.find('\0') == std::string::npos) continue;
    const quorel::batch::TargetOutcome out =
        quorel::batch::ProcessTarget(f, reference, dictionary, options, false);
    FUZZ_CHECK(out.rows.size() == 1 && !out.rows[0].ok);
    FUZZ_CHECK(out.rows[0].error == f.target + ": path contains a NUL byte");
  }
  return 0;
}
