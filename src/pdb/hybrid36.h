// Hybrid-36 numbers: decimal while they fit the field, then base 36 with
// upper-case letters (A0000 follows 99999 in five columns), then with
// lower-case letters, so that large serial numbers keep their columns.
#pragma once

#include <cstddef>
#include <string>

// The serial number n (n >= 0) in a field of width 5. Numbers beyond the
// hybrid-36 range are written in decimal, whole.
std::string EncodeHybrid36Serial(long n);

// The same field written to out, which has room for 20 characters;
// returns the number of characters written (5, or more beyond the range).
std::size_t WriteHybrid36Serial(long n, char* out);
