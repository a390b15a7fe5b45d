// The residue-atom dictionary reader, and the file opening and trimming
// that every reader shares.
#pragma once

#include <fstream>
#include <string>

// Opens path for reading. Fails when the stream cannot be opened or the
// path names a directory (which the stream would open but not read).
bool OpenInput(const std::string& path, std::ifstream& in);

// Prints "Error in Opening " + path and an end of line.
void ReportOpenError(const std::string& path);

// Returns text without leading and trailing spaces (code 32 only).
std::string trim(std::string text);

// Loads the dictionary into res2num, num2res, stdname and res2atm2num.
// Tokens are whitespace-separated; "RES" and a name start a residue type,
// every other token is an atom name of the latest type. Returns false
// without reading when the tables are already loaded, or after
// "Error in Opening <path>" when the file cannot be opened.
bool ReadRes(const std::string& path);
