// Hybrid-36 fields: decimal while a number fits the field, then base 36
// with upper-case letters, then with lower-case letters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorel::pdbtext {

// The residue number field (columns 23-26): four characters, a letter
// followed by three digits or letters of the same case, are hybrid-36
// (A000 is 10000, a000 follows ZZZZ); anything else reads as ReadInt.
std::int32_t ReadResidueNumber(std::string_view field);

// A hybrid-36 field of `width` characters (a letter, then digits or
// letters of its case): its number, counted on from decimal_end (10^width);
// -1 when the field is not one.
std::int64_t DecodeHybrid36(std::string_view field, std::size_t width, std::int64_t decimal_end);

// A 5-column serial field in hybrid-36 (A0000 is 100000); anything else as ReadInt.
std::int32_t ReadSerial(std::string_view field);

}  // namespace quorel::pdbtext
