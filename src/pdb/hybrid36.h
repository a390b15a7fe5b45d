// Hybrid-36 numbers: decimal while they fit the field, then base 36 with
// upper-case letters (A0000 follows 99999 in five columns), then with
// lower-case letters, so that large serial numbers keep their columns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The serial number n (n >= 0) in a field of width 5. Numbers beyond the
// hybrid-36 range are written in decimal, whole.
std::string EncodeHybrid36Serial(long n);

// The same field written to out, which has room for 20 characters;
// returns the number of characters written (5, or more beyond the range).
std::size_t WriteHybrid36Serial(long n, char* out);

// Residue numbers in a field of width 4: -999 to 9999 in decimal,
// right-justified; 10000 as "A000" up to 1223055 as "ZZZZ"; 1223056 as
// "a000" up to kHybrid36ResSeqMax as "zzzz".
constexpr long kHybrid36ResSeqMin = -999;
constexpr long kHybrid36ResSeqMax = 10000 + 2L * 26 * 36 * 36 * 36 - 1;

// Writes the 4 characters of n to out; false (out untouched) when n lies
// outside kHybrid36ResSeqMin..kHybrid36ResSeqMax.
bool WriteHybrid36ResSeq(long n, char* out);

// The field of n, or "" when n does not fit.
std::string EncodeHybrid36ResSeq(long n);

struct Hybrid36Number {
  bool isHybrid36 = false;  // false: not a base-36 field; read it as decimal
  long value = 0;
};

// Reads a residue-number field of 4 characters: a letter followed by three
// letters or digits, the letters all of the letter's case, is hybrid-36.
// Anything else (decimal numbers, blanks, a field of another width, mixed
// case) gives isHybrid36 = false.
Hybrid36Number DecodeHybrid36ResSeq(std::string_view field);
