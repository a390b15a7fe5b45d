// Hybrid-36 fields, read and written: decimal while a number fits the
// field, then base 36 with upper-case letters (A0000 follows 99999 in five
// columns), then with lower-case letters.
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

// DecodeHybrid36 of a 4-column residue-number field (A000 is 10000).
std::int64_t DecodeResidueNumber(std::string_view field);

// A 5-column serial field in hybrid-36 (A0000 is 100000); anything else as ReadInt.
std::int32_t ReadSerial(std::string_view field);

// The serial number n (n >= 0) in a field of width 5, written to out,
// which has room for 20 characters; gives the number of characters
// written: 5, or more for a number beyond the hybrid-36 range, which is
// written in decimal, whole.
std::size_t EncodeSerial(long n, char* out);

// The residue numbers a 4-column field holds: -999 to 9999 in decimal,
// right-justified; 10000 as "A000" up to 1223055 as "ZZZZ"; 1223056 as
// "a000" up to kResidueNumberMax as "zzzz".
constexpr long kResidueNumberMin = -999;
constexpr long kResidueNumberMax = 10000 + 2L * 26 * 36 * 36 * 36 - 1;

// Writes the 4 characters of n to out; false (out untouched) when n lies
// outside kResidueNumberMin..kResidueNumberMax.
bool EncodeResidueNumber(long n, char* out);

}  // namespace quorel::pdbtext
