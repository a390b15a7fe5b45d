/*
 * Defines the shared tables and path texts, the hash that keys the tables, and the routine that
 * derives the paths from the executable's own location. Everything here starts empty, so EXEDIR
 * has to run before a path is used, and a table holds nothing until a reader such as ReadRes fills
 * it.
 */
#include "model/globals.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

// For "AB" h goes from 65 to 5 * 65 + 66 = 391. The signed cast gives the same hash where plain
// char is unsigned: byte 0xFF adds -1, not 255.
std::uint32_t string_hash(const std::string& key) {
  std::uint32_t h = 0;
  for (char c : key) {
    if (c == '\0') break;
    h = 5 * h + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
  }
  return h;
}

// Definition order is construction order: the path texts first, then the
// tables; destruction runs the other way.
std::string DAT_PATH;
std::string pan_para;
std::string top_para;
std::string sortlib2;
std::string vdw_para;
std::string res_atom;
std::string torgpdat;

namespace {
// Only a starting size; the maps rehash as they grow.
constexpr std::size_t kInitialBuckets = 193;
}

TextHashMap<float> charges(kInitialBuckets);
TextHashMap<std::int16_t> res2num(kInitialBuckets);
TextHashMap<std::string> atm2che(kInitialBuckets);
TextHashMap<float> epsilon(kInitialBuckets);
TextHashMap<float> radhalf(kInitialBuckets);
std::vector<std::string> num2res;
std::vector<std::vector<std::string>> stdname;
std::vector<std::map<std::string, std::int32_t>> res2atm2num;

int EXEDIR(const std::string& relDir) {
  constexpr int kBufSize = 1024;
  char buf[kBufSize] = {};
  // readlink adds no terminator. The zeroed buffer supplies it, and refusing a result of 1024
  // bytes keeps at least one zero for std::string(buf).
  const ssize_t len = readlink("/proc/self/exe", buf, kBufSize);
  if (len < 0 || len >= kBufSize) {
    std::cout << "Error in finding executive directory!\n" << std::flush;
    std::exit(0);
  }
  // Cut the file name: clear bytes from the end back to the last '/'.
  for (int i = kBufSize - 1; i >= 0 && buf[i] != '/'; --i) buf[i] = '\0';

  // The last '/' is still in buf, so relDir is joined directly: /opt/bin/run with "data/" gives
  // /opt/bin/data/.
  DAT_PATH = std::string(buf) + relDir;
  pan_para = DAT_PATH + "/sphere2.raw";
  top_para = DAT_PATH + "/top_rotamer_h.inp";
  sortlib2 = DAT_PATH + "/BBdep2sortv2.dat";
  vdw_para = DAT_PATH + "/vdw-radii.dat";
  res_atom = DAT_PATH + "/ResAtom.inp";
  torgpdat = DAT_PATH + "/torsion-group.dat";
  return 1;
}
