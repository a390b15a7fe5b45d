/*
 * Checks string hashing and the data file paths built from the directory of the running
 * executable.
 */
#include "model/globals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

TEST(StringHash, KnownValues) {
  EXPECT_EQ(string_hash(""), 0u);
  EXPECT_EQ(string_hash("A"), 65u);
  // The values fit a multiplier of 5: 65 * 5 + 76 = 401, then 401 * 5 + 65 = 2070.
  EXPECT_EQ(string_hash("ALA"), 2070u);
  EXPECT_EQ(string_hash("ALA") % 193, 140u);
  // The byte counts as signed: 0xE9 is -23, and 2^32 - 23 = 4294967273.
  EXPECT_EQ(string_hash(std::string(1, static_cast<char>(0xE9))), 4294967273u);
  // Bytes after a zero byte take no part.
  EXPECT_EQ(string_hash(std::string("AL\0X", 4)), string_hash("AL"));
}

TEST(ExeDir, PathsFollowTheExecutable) {
  char buf[PATH_MAX] = {};
  // readlink writes no terminator; the zeroed buffer and its spare byte supply one.
  ASSERT_GT(readlink("/proc/self/exe", buf, sizeof buf - 1), 0);
  std::string dir(buf);
  dir.erase(dir.rfind('/') + 1);

  EXPECT_EQ(EXEDIR("../dat/"), 1);
  EXPECT_EQ(DAT_PATH, dir + "../dat/");
  EXPECT_EQ(res_atom, dir + "../dat//ResAtom.inp");
  EXPECT_EQ(pan_para, DAT_PATH + "/sphere2.raw");
  EXPECT_EQ(top_para, DAT_PATH + "/top_rotamer_h.inp");
  EXPECT_EQ(sortlib2, DAT_PATH + "/BBdep2sortv2.dat");
  EXPECT_EQ(vdw_para, DAT_PATH + "/vdw-radii.dat");
  EXPECT_EQ(torgpdat, DAT_PATH + "/torsion-group.dat");
}
