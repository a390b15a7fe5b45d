// Output files: names under --out-dir, claims in row order, and tables
// that appear only complete.
#include "batch/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "support/test_support.h"

using quorel::batch::MovedName;
using quorel::batch::OutputNames;
using quorel::batch::OutputStream;
using quorel::batch::PrepareOutputDirectory;
using quorel::batch::WriteNewFile;
using quorel::batch::WriteWholeFile;
using quorel::io::Status;
using quorel_test::ReadFile;
using quorel_test::TempDir;
namespace fs = std::filesystem;

TEST(Output, MovedNames) {
  struct Case {
    const char* relative;
    bool per_model;
    int model;
    const char* want;
  };
  const Case cases[] = {
      {"x.pdb", false, 3, "x.pdb"},
      {"sub/x.pdb.gz", false, 1, "sub/x.pdb.gz"},
      {"x.pdb", true, 2, "x.model2.pdb"},
      {"x.pdb.gz", true, 2, "x.model2.pdb.gz"},
      {"a.b/x.cif", true, 1, "a.b/x.model1.cif"},
      {"a.b/noext", true, 4, "a.b/noext.model4"},
      {"x.gz", true, 5, "x.model5.gz"},
      {".hidden", true, 1, ".hidden.model1"},
  };
  for (const Case& c : cases) EXPECT_EQ(MovedName(c.relative, c.per_model, c.model), c.want) << c.relative;
}

TEST(Output, ClaimsGoToTheFirstRowAndNeverToAnInput) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("in"));
  const std::string input = dir.Write("in/x.pdb", "x");
  OutputNames names;
  names.add_input(input);
  EXPECT_TRUE(names.claim(dir.File("out/x.pdb"), "a/x.pdb").ok);
  const std::string again = names.claim(dir.File("out/./x.pdb"), "b/x.pdb").error;
  EXPECT_NE(again.find("is already claimed by a/x.pdb"), std::string::npos) << again;
  EXPECT_NE(names.claim(dir.File("in/../in/x.pdb"), "c.pdb").error.find("would replace an input"),
            std::string::npos);
  // The same file under another name (a link to it) is still the input.
  fs::create_symlink(input, dir.File("link.pdb"));
  EXPECT_NE(names.claim(dir.File("link.pdb"), "d.pdb").error.find("would replace an input"),
            std::string::npos);
  EXPECT_TRUE(names.claim(dir.File("out/y.pdb"), "y.pdb").ok);
  // Directories reached through links, and links at the name itself.
  fs::create_directories(dir.File("out/real"));
  fs::create_symlink(dir.File("out/real"), dir.File("out/alias"));
  EXPECT_TRUE(names.claim(dir.File("out/alias/z.pdb"), "e.pdb").ok);
  EXPECT_NE(names.claim(dir.File("out/real/z.pdb"), "f.pdb").error.find("is already claimed by e.pdb"),
            std::string::npos);
  dir.Write("out/real/w.pdb", "an earlier run's file");
  fs::create_symlink(dir.File("out/real/w.pdb"), dir.File("out/w.pdb"));
  EXPECT_TRUE(names.claim(dir.File("out/w.pdb"), "g.pdb").ok);
  EXPECT_NE(names.claim(dir.File("out/real/w.pdb"), "h.pdb").error.find("is already claimed by g.pdb"),
            std::string::npos);
}

// A long list of inputs is examined on several threads, each input also
// known by its file; every spelling of a name is that name: doubled
// slashes, ./, and a name relative to the working directory.
TEST(Output, ManyInputsAndEverySpellingOfAName) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("in"));
  std::vector<std::string> inputs;
  for (int i = 0; i < 600; ++i) inputs.push_back(dir.Write("in/t" + std::to_string(i) + ".pdb", "x"));
  OutputNames names;
  names.add_inputs(inputs, 8);
  const auto refused = [&](const std::string& path, const std::string& why) {
    return names.claim(path, "z.pdb").error.find(why) != std::string::npos;
  };
  EXPECT_TRUE(refused(dir.File("in//t300.pdb"), "would replace the input " + inputs[300]));
  // Known by the file itself: a hard link to an input elsewhere.
  std::filesystem::create_directories(dir.File("out"));
  ASSERT_EQ(::link(inputs[300].c_str(), dir.File("out/h.pdb").c_str()), 0);
  EXPECT_TRUE(refused(dir.File("out/h.pdb"), "would replace the input " + inputs[300]));
  EXPECT_TRUE(refused(dir.File("in/./t599.pdb"), "would replace the input"));
  EXPECT_TRUE(names.claim(dir.File("in/new.pdb"), "b.pdb").ok);
  EXPECT_TRUE(refused(dir.File("in//./new.pdb"), "is already claimed by b.pdb"));
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.File("in"));
  EXPECT_TRUE(refused("t0.pdb", "would replace the input"));
  EXPECT_TRUE(refused("new.pdb", "is already claimed by b.pdb"));
  EXPECT_TRUE(names.claim("other.pdb", "c.pdb").ok);
  fs::current_path(cwd);
  EXPECT_TRUE(refused(dir.File("in/other.pdb"), "is already claimed by c.pdb"));
}

TEST(Output, StreamAppearsOnlyWhenCommitted) {
  TempDir dir;
  {
    OutputStream s;
    const Status opened = s.open(dir.File("t.tsv"));
    ASSERT_TRUE(opened.ok) << opened.error;
    ASSERT_TRUE(s.write("half").ok);
    EXPECT_FALSE(fs::exists(dir.File("t.tsv")));
  }  // not committed: nothing left behind
  EXPECT_EQ(quorel_test::Entries(dir.path()).size(), 0u);

  dir.Write("t.tsv", "old");
  OutputStream s;
  const Status opened = s.open(dir.File("t.tsv"));
  ASSERT_TRUE(opened.ok) << opened.error;
  ASSERT_TRUE(s.write("new ").ok);
  ASSERT_TRUE(s.write("text").ok);
  EXPECT_EQ(ReadFile(dir.File("t.tsv")), "old");
  const Status committed = s.commit();
  ASSERT_TRUE(committed.ok) << committed.error;
  EXPECT_EQ(ReadFile(dir.File("t.tsv")), "new text");
  EXPECT_EQ(quorel_test::Entries(dir.path()).size(), 1u);
}

TEST(Output, UnwritablePlacesAreRefused) {
  TempDir dir;
  const std::string file = dir.Write("file", "x");
  OutputStream s;
  // Missing directories are made, as under --out-dir.
  const Status made = s.open(dir.File("missing/deeper/t.tsv"));
  EXPECT_TRUE(made.ok) << made.error;
  EXPECT_TRUE(fs::is_directory(dir.File("missing/deeper")));
  EXPECT_FALSE(s.open(file + "/t.tsv").ok);
  const Status directory = s.open(dir.path());
  EXPECT_FALSE(directory.ok);
  EXPECT_EQ(directory.errnum, EISDIR);
  EXPECT_EQ(directory.error, "cannot write " + dir.path() + ": Is a directory");

  const Status deep = PrepareOutputDirectory(dir.File("new/deep"));
  EXPECT_TRUE(deep.ok) << deep.error;
  EXPECT_TRUE(deep.error.empty());
  EXPECT_TRUE(fs::is_directory(dir.File("new/deep")));
  const Status over_file = PrepareOutputDirectory(file);
  EXPECT_FALSE(over_file.ok);
  EXPECT_NE(over_file.error.find(file), std::string::npos) << over_file.error;
  const Status below_file = PrepareOutputDirectory(file + "/sub");
  EXPECT_FALSE(below_file.ok);
  EXPECT_NE(below_file.error.find("cannot create the output directory " + file + "/sub: "), std::string::npos)
      << below_file.error;
}

// A new file is written only where nothing is yet; an existing one fails
// with EEXIST, which tells the batch to look the name up, and stays as it
// was. Other failures say what and where.
TEST(Output, NewFilesLeaveWhatIsThereAlone) {
  TempDir dir;
  fs::create_directories(dir.File("out"));
  const std::string old = dir.Write("out/old.pdb", "earlier\n");
  const Status fresh = WriteNewFile(dir.File("out"), "sub/new.pdb", "new\n");
  EXPECT_TRUE(fresh.ok) << fresh.error;
  EXPECT_EQ(ReadFile(dir.File("out/sub/new.pdb")), "new\n");
  const Status there = WriteNewFile(dir.File("out"), "old.pdb", "new\n");
  EXPECT_FALSE(there.ok);
  EXPECT_EQ(there.errnum, EEXIST);
  EXPECT_EQ(ReadFile(old), "earlier\n");
  const Status replaced = WriteWholeFile(dir.File("out"), "old.pdb", "again\n");
  EXPECT_TRUE(replaced.ok) << replaced.error;
  EXPECT_EQ(ReadFile(old), "again\n");
  const Status outside = WriteWholeFile(dir.File("out"), "../x.pdb", "x\n");
  EXPECT_FALSE(outside.ok);
  EXPECT_EQ(outside.errnum, EINVAL);
  EXPECT_NE(outside.error.find(".. leads out of " + dir.File("out")), std::string::npos) << outside.error;
}

// Rows are gathered into blocks: a device that takes nothing fails the
// stream by commit at the latest, with the path and the cause.
TEST(Output, AFullDeviceFailsByCommitAtTheLatest) {
  for (const std::size_t row : {std::size_t{10}, std::size_t{200000}}) {
    OutputStream s;
    const Status opened = s.open("/dev/full");
    ASSERT_TRUE(opened.ok) << opened.error;
    Status written = s.write(std::string(row, 'x'));
    if (written.ok) written = s.commit();
    EXPECT_FALSE(written.ok) << row;
    EXPECT_EQ(written.errnum, ENOSPC) << row;
    EXPECT_EQ(written.error, "cannot write /dev/full: No space left on device") << row;
  }
}

// A table written straight to a pipe gets the rows gathered so far even
// when the run ends without committing it (an error after them).
TEST(Output, RowsForAPipeReachItWithoutCommit) {
  TempDir dir;
  const std::string fifo = dir.File("rows");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    OutputStream s;
    const Status opened = s.open(fifo);
    ASSERT_TRUE(opened.ok) << opened.error;
    ASSERT_TRUE(s.write("a\tb\n").ok);
  }
  char buf[16] = {};
  EXPECT_EQ(::read(reader, buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "a\tb\n");
  ::close(reader);
}
