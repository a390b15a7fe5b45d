// The process-wide data paths and tables: the dictionary and force-field
// readers fill them, the structure readers and lookups consult them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

// Text hash: h = 5*h + b over the bytes up to the first zero byte, each
// byte read as a signed 8-bit number, modulo 2^32.
std::uint32_t string_hash(const std::string& key);

struct StringHash {
  std::size_t operator()(const std::string& key) const { return string_hash(key); }
};

template <typename V>
using TextHashMap = std::unordered_map<std::string, V, StringHash>;

// Data directory (ends in '/') and the data file paths built from it. Each
// file path is DAT_PATH + "/name", so it holds a double slash.
extern std::string DAT_PATH;
extern std::string pan_para;
extern std::string top_para;
extern std::string sortlib2;
extern std::string vdw_para;
extern std::string res_atom;
extern std::string torgpdat;

extern TextHashMap<float> charges;                                    // residue+atom -> charge
extern TextHashMap<std::int16_t> res2num;                             // residue name -> type number
extern TextHashMap<std::string> atm2che;                              // residue+atom -> atom type
extern TextHashMap<float> epsilon;                                    // atom type -> well depth
extern TextHashMap<float> radhalf;                                    // atom type -> Rmin/2
extern std::vector<std::string> num2res;                              // type number -> residue name
extern std::vector<std::vector<std::string>> stdname;                 // type -> atom names
extern std::vector<std::map<std::string, std::int32_t>> res2atm2num;  // type -> name -> position

// Sets DAT_PATH to the running executable's directory followed by relDir,
// and the six file paths from it. Returns 1. When /proc/self/exe cannot be
// read (or its path fills 1024 bytes) prints
// "Error in finding executive directory!\n" and ends the program with
// status 0.
int EXEDIR(const std::string& relDir);
