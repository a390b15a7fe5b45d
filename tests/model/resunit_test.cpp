/*
 * Checks that a record copied by construction or assignment shares no storage with its source, and
 * that a new record has no coordinates or names.
 */
#include "model/resunit.h"

#include <gtest/gtest.h>

TEST(ResUnit, CopyIsDeep) {
  ResUnit a;
  a.chainID = 'A';
  a.resSeq = 7;
  a.coord = {1.0f, 2.0f, 3.0f};
  a.atomName = "CA";
  a.resName = "ALA";
  ResUnit b = a;
  b.coord[0] = 9.0f;
  b.atomName = "CB";
  b.resName = "GLY";
  EXPECT_EQ(a.coord[0], 1.0f);
  EXPECT_EQ(a.atomName, "CA");
  EXPECT_EQ(a.resName, "ALA");
  ResUnit c;
  c = a;
  c.coord[2] = -1.0f;
  EXPECT_EQ(a.coord[2], 3.0f);
}

TEST(ResUnit, FreshRecordIsEmpty) {
  ResUnit a;
  EXPECT_TRUE(a.coord.empty());
  EXPECT_TRUE(a.atomName.empty());
  EXPECT_TRUE(a.resName.empty());
}
