// Bad input end to end: each bad target fails its own row with its message
// (or reads with a warning), leaves no moved file, and the other targets
// of the batch still complete.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "batch_run.h"
#include "formats/input.h"
#include "json_check.h"

using batch_test::BatchRun;
using batch_test::Example;
using batch_test::Fields;
using batch_test::Lines;
using batch_test::RunBatchProgram;
using quorel_test::FilesBelow;
using quorel_test::ReadFile;
using quorel_test::TempDir;
namespace fs = std::filesystem;

namespace {

// Summary rows keyed by target.
std::map<std::string, std::vector<std::string>> RowsByTarget(const std::string& tsv) {
  std::map<std::string, std::vector<std::string>> rows;
  const auto lines = Lines(tsv);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto f = Fields(lines[i]);
    rows[f[0]] = f;
  }
  return rows;
}

}  // namespace

TEST(Malformed, EachBadTargetFailsItsRowAndTheOthersComplete) {
  TempDir dir;
  const std::string good = ReadFile(Example("target.pdb"));
  const std::string gz = quorel::Gzip(good);
  struct Case {
    std::string name, content;
    bool ok;
    std::string message;  // in the row's error, or on standard error for an ok row
  };
  const Case cases[] = {
      {"good.pdb", good, true, ""},
      {"good.pdb.gz", gz, true, ""},
      {"truncated.pdb.gz", gz.substr(0, gz.size() / 2), false, "truncated gzip data"},
      {"junk.pdb.gz", "\x1f\x8b" + std::string(200, 'j'), false, "not valid gzip data"},
      {"nocoords.cif",
       "data_x\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.label_atom_id\nATOM 1 N\nATOM 2 CA\n",
       false, "missing column _atom_site.Cartn_x"},
      {"cutshort.cif",
       "data_x\nloop_\n_atom_site.id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n1 1.0 2.0 "
       "3.0\n2 1.0\n",
       false, "_atom_site loop cut short: 6 values for 4 columns"},
      {"pdbtext.cif", good, true, "named as mmCIF but holds PDB; read as PDB"},
      {"image.cif", "\x89PNG\r\n\x1a\n" + std::string(64, '\0'), false, "neither PDB nor mmCIF"},
      {"empty.cif", "", false, "empty file: neither PDB nor mmCIF"},
  };
  for (const Case& c : cases) batch_test::WriteTree(dir, "set/" + c.name, c.content);
  // Link loops: a directory link back to the top and a file link to itself.
  fs::create_directories(dir.File("set/sub"));
  fs::create_symlink(dir.File("set"), dir.File("set/sub/loop"));
  fs::create_symlink(dir.File("set/sub/self.pdb"), dir.File("set/sub/self.pdb"));

  const BatchRun r = RunBatchProgram({"-j", "3", "-o", dir.File("out"), "--json", dir.File("j.json"),
                                      Example("reference.pdb"), dir.File("set")});
  EXPECT_EQ(r.status, 1) << r.err;
  const auto rows = RowsByTarget(r.out);
  EXPECT_EQ(rows.size(), std::size(cases)) << r.out;
  std::vector<std::string> written;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir.File("set/" + c.name);
    ASSERT_EQ(rows.count(target), 1u);
    const auto& row = rows.at(target);
    EXPECT_EQ(row[2], c.ok ? "ok" : "error");
    if (c.ok) {
      EXPECT_EQ(row[7], "0.354");
      written.push_back(c.name);
      if (!c.message.empty()) {
        EXPECT_NE(r.err.find(target + ": " + c.message), std::string::npos) << r.err;
      }
    } else {
      EXPECT_NE(row[9].find(c.message), std::string::npos) << row[9];
      EXPECT_NE(row[9].find(target), std::string::npos) << row[9];
      EXPECT_NE(r.err.find(row[9] + "\n"), std::string::npos) << r.err;
    }
  }
  // A moved file for each ok row and nothing else: no partial or temporary file.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(FilesBelow(dir.File("out")), written);
  // The PDB text named .cif is written back as PDB.
  EXPECT_EQ(ReadFile(dir.File("out/pdbtext.cif")).substr(0, 4), "ATOM");
  EXPECT_TRUE(batch_test::IsValidJson(ReadFile(dir.File("j.json"))));
}

// The batch has listed a directory's files; one goes before it is read.
// The first target is a FIFO that holds its worker until the file is gone.
TEST(Malformed, ATargetThatDisappearsDuringTheRunFailsItsRowOnly) {
  TempDir dir;
  const std::string text = ReadFile(Example("target.pdb"));
  batch_test::WriteTree(dir, "set/a.pdb", text);
  batch_test::WriteTree(dir, "set/b.pdb", text);
  const std::string fifo = dir.File("first.pdb");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  BatchRun r;
  std::thread run([&] {
    r = RunBatchProgram({"-j", "1", "-o", dir.File("out"), Example("reference.pdb"), fifo, dir.File("set")});
  });
  // The writer's end opens once the worker opens the FIFO, after discovery.
  int fd = -1;
  for (int i = 0; i < 2000 && fd < 0; ++i) {
    fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(fd, 0) << "the batch never opened its first target";
  fs::remove(dir.File("set/a.pdb"));
  fcntl(fd, F_SETFL, 0);
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  run.join();
  EXPECT_EQ(r.status, 1) << r.err;
  const auto rows = RowsByTarget(r.out);
  ASSERT_EQ(rows.size(), 3u) << r.out;
  EXPECT_EQ(rows.at(fifo)[2], "ok");
  EXPECT_EQ(rows.at(dir.File("set/b.pdb"))[2], "ok");
  const auto& gone = rows.at(dir.File("set/a.pdb"));
  EXPECT_EQ(gone[2], "error");
  EXPECT_NE(gone[9].find(dir.File("set/a.pdb") + ": cannot open"), std::string::npos) << gone[9];
  EXPECT_EQ(FilesBelow(dir.File("out")), (std::vector<std::string>{"b.pdb", "first.pdb"}));
}

TEST(Malformed, UnwritableOutputDirectory) {
  TempDir dir;
  const std::string text = ReadFile(Example("target.pdb"));
  batch_test::WriteTree(dir, "set/top.pdb", text);
  batch_test::WriteTree(dir, "set/sub/deep.pdb", text);

  // A directory below the output directory that cannot be made fails the
  // rows that need it; the others are written.
  batch_test::WriteTree(dir, "blocked/sub", "a file where a directory should go");
  const BatchRun blocked =
      RunBatchProgram({"-o", dir.File("blocked"), Example("reference.pdb"), dir.File("set")});
  EXPECT_EQ(blocked.status, 1) << blocked.err;
  const auto rows = RowsByTarget(blocked.out);
  EXPECT_EQ(rows.at(dir.File("set/top.pdb"))[2], "ok");
  const auto& deep = rows.at(dir.File("set/sub/deep.pdb"));
  EXPECT_EQ(deep[2], "error");
  EXPECT_NE(deep[9].find(dir.File("blocked/sub/deep.pdb")), std::string::npos) << deep[9];
  EXPECT_EQ(FilesBelow(dir.File("blocked")), (std::vector<std::string>{"sub", "top.pdb"}));

  // A read-only output directory stops the batch before any work (root
  // may write into any directory).
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  fs::create_directories(dir.File("readonly"));
  chmod(dir.File("readonly").c_str(), 0555);
  const BatchRun ro =
      RunBatchProgram({"-o", dir.File("readonly"), Example("reference.pdb"), dir.File("set")});
  chmod(dir.File("readonly").c_str(), 0755);
  EXPECT_EQ(ro.status, 2);
  EXPECT_EQ(ro.out, "");
  EXPECT_NE(ro.err.find("cannot write into the output directory " + dir.File("readonly")), std::string::npos)
      << ro.err;
  EXPECT_TRUE(FilesBelow(dir.File("readonly")).empty());
}

// Short of memory or threads anywhere in a run, on the workers too, the
// batch ends with a failed row or its message and status 2, never by a
// signal. The sanitizers' runtimes need more address space than this.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(Malformed, ShortOfMemoryEndsWithAStatus) {
  TempDir dir;
  const std::string reference = dir.Write("reference.pdb", quorel_test::AlanineChain(6000, 0.0));
  std::filesystem::create_directories(dir.File("set"));
  for (int k = 0; k < 3; ++k)
    dir.Write("set/large" + std::to_string(k) + ".pdb", quorel_test::AlanineChain(6000, k));
  for (int k = 0; k < 24; ++k)
    dir.Write("set/small" + std::to_string(k) + ".pdb", quorel_test::AlanineChain(80, k));
  for (const long kilobytes : {20000L, 30000L, 45000L, 60000L, 80000L, 100000L, 130000L, 200000L}) {
    std::filesystem::remove_all(dir.File("out"));
    const quorel_test::ProgramResult r = quorel_test::RunProgramWithMemory(
        QUOREL_BATCH_BINARY, {"-j", "8", "-q", "-o", dir.File("out"), reference, dir.File("set")}, kilobytes);
    const std::string tail = r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
    EXPECT_TRUE(r.status >= 0 && r.status <= 2) << kilobytes << " KB: status " << r.status << "\n" << tail;
  }
}
#endif
