/*
 * Forwards the hybrid-36 fields to quorel::pdbtext and adapts the results; the string forms call
 * the buffer forms.
 */
#include "pdb/hybrid36.h"

#include <string>

#include "core/pdb_hybrid36.h"

// The engine reads and writes the fields; these are the toolkit's names
// for them.
static_assert(kHybrid36ResSeqMin == quorel::pdbtext::kResidueNumberMin &&
                  kHybrid36ResSeqMax == quorel::pdbtext::kResidueNumberMax,
              "the toolkit's residue-number range is the engine's");

std::size_t WriteHybrid36Serial(long n, char* out) { return quorel::pdbtext::EncodeSerial(n, out); }

std::string EncodeHybrid36Serial(long n) {
  // The returned length sizes the string, so no terminator is needed in the buffer.
  char text[24];
  return std::string(text, WriteHybrid36Serial(n, text));
}

bool WriteHybrid36ResSeq(long n, char* out) { return quorel::pdbtext::EncodeResidueNumber(n, out); }

std::string EncodeHybrid36ResSeq(long n) {
  char text[4];
  return WriteHybrid36ResSeq(n, text) ? std::string(text, 4) : std::string();
}

Hybrid36Number DecodeHybrid36ResSeq(std::string_view field) {
  const std::int64_t value = quorel::pdbtext::DecodeResidueNumber(field);
  // Hybrid-36 residue numbers start at 10000, so a negative result can only mean that the field is
  // not one.
  if (value < 0) return {};
  return {true, static_cast<long>(value)};
}
