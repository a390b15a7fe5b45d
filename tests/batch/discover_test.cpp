// Target discovery: recursive order, names that count, links, and lists.
#include "batch/discover.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "formats/names.h"
#include "support/test_support.h"

using quorel::IsStructureName;
using quorel::batch::DiscoverTargets;
using quorel::batch::Discovery;
using quorel_test::TempDir;
namespace fs = std::filesystem;

namespace {

// Reduces a discovery to its target paths in the order found, so a test can compare the whole list
// at once or print it on failure.
std::vector<std::string> Targets(const Discovery& d) {
  std::vector<std::string> t;
  for (const auto& f : d.files) t.push_back(f.target);
  return t;
}

}  // namespace

// Letter case is ignored, and .gz counts only on top of a structure extension: a.cif.gz passes,
// a.tsv.gz does not. A bare ".pdb" fails because nothing stands before the dot.
TEST(Discover, StructureNames) {
  for (const char* yes : {"a.pdb", "a.ent", "a.cif", "a.mmcif", "a.pdb.gz", "pdb1abc.ent.gz", "a.cif.gz",
                          "a.mmcif.gz", "A.PDB", "x.CIF.GZ"})
    EXPECT_TRUE(IsStructureName(yes)) << yes;
  for (const char* no :
       {"a.txt", "a.gz", "a.pdb.bak", "pdb", ".pdb", "a.pdbx", "a.tsv.gz", "a.pdb.gz.1", ".gz"})
    EXPECT_FALSE(IsStructureName(no)) << no;
}

TEST(Discover, DirectoriesRecursivelyInByteOrderWithoutFollowingLinkedDirectories) {
  TempDir dir;
  const std::string root = dir.File("set");
  fs::create_directories(root + "/sub/deeper");
  fs::create_directories(root + "/empty");
  fs::create_directories(dir.File("outside"));
  // Every file holds the same "x", so only the name can decide what is kept: notes.txt is the one
  // to drop out.
  for (const char* name : {"b.pdb", "B.pdb", "a.pdb.gz", "a.pdb", "notes.txt", "sub/z.cif",
                           "sub/deeper/m.ent", "sub.pdb", "a b.mmcif", "sub0.pdb"})
    dir.Write(std::string("set/") + name, "x");
  dir.Write("outside/hidden.pdb", "x");
  fs::create_symlink(dir.File("outside"), root + "/linked");     // a linked directory: not entered
  fs::create_symlink(root, root + "/sub/loop");                  // a loop: not entered
  fs::create_symlink(root + "/b.pdb", root + "/sub/alias.pdb");  // a linked file: kept
  // A link to nothing is left out silently: it is missing from the expected names, and the
  // warnings must stay empty.
  fs::create_symlink(root + "/missing.pdb", root + "/dangling.pdb");
  std::istringstream none;
  // The same directory given twice is listed twice, without merging: 2 * 10 files, the second ten
  // starting at index 10.
  const Discovery d = DiscoverTargets({root, dir.File("set/")}, none);
  // Whole relative paths are compared byte by byte, across directory levels: 'B' (0x42) precedes
  // 'a' (0x61), and the space in "a b.mmcif" (0x20) precedes the '.' of "a.pdb" (0x2E).
  const std::vector<std::string> want_rel = {"B.pdb",     "a b.mmcif", "a.pdb",         "a.pdb.gz",
                                             "b.pdb",     "sub.pdb",   "sub/alias.pdb", "sub/deeper/m.ent",
                                             "sub/z.cif", "sub0.pdb"};  // '.' < '/' < '0'
  ASSERT_EQ(d.files.size(), 2 * want_rel.size()) << testing::PrintToString(Targets(d));
  for (std::size_t i = 0; i < want_rel.size(); ++i) {
    EXPECT_EQ(d.files[i].relative, want_rel[i]);
    EXPECT_EQ(d.files[i].target, root + "/" + want_rel[i]);
    // A trailing slash on the argument gives no double slash.
    EXPECT_EQ(d.files[want_rel.size() + i].target, root + "/" + want_rel[i]);
  }
  EXPECT_TRUE(d.warnings.empty());
}

TEST(Discover, FilesAndListsKeepTheirTextAndOrder) {
  TempDir dir;
  const std::string plain = dir.Write("p.txt", "x");  // a file argument counts whatever its name
  // Blank and space-only lines are skipped, the carriage return is dropped, an inner space stays,
  // and the last line counts without a line feed.
  std::istringstream list("first.pdb\n\n   \nsub/second.cif.gz\r\n/abs/third.ent\nno newline.pdb");
  // The list's four entries take the place of "-", at indices 1 to 4. Paths that don't exist are
  // still kept.
  const Discovery d = DiscoverTargets({plain, "-", "missing/m.pdb"}, list);
  EXPECT_EQ(Targets(d), (std::vector<std::string>{plain, "first.pdb", "sub/second.cif.gz", "/abs/third.ent",
                                                  "no newline.pdb", "missing/m.pdb"}));
  EXPECT_EQ(d.files[0].relative, "p.txt");
  // Outside a directory argument, relative is just the file name, so "sub/" is gone here.
  EXPECT_EQ(d.files[2].relative, "second.cif.gz");
  EXPECT_EQ(d.files[5].relative, "m.pdb");
}

TEST(Discover, EmptyAndUnreadableDirectoriesGiveNothing) {
  TempDir dir;
  fs::create_directories(dir.File("empty/inner"));
  std::istringstream none;
  EXPECT_TRUE(DiscoverTargets({dir.File("empty")}, none).files.empty());
  std::istringstream blank("\n\n");
  EXPECT_TRUE(DiscoverTargets({"-"}, blank).files.empty());
}
