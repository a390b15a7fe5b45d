#include "formats/input.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "core/error.h"
#include "formats/input_testing.h"
#include "support/test_support.h"

namespace quorel {
namespace {

std::string ErrorOf(const std::string& gz, const InputOptions& options = {}, GunzipStats* stats = nullptr) {
  try {
    Gunzip(gz, "f.gz", options, stats);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

std::string Sample() {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "ATOM  " + std::to_string(i * 7919 % 10007) + "\r\n";
  return text + std::string(3, '\0') + "\xff";  // every byte value kept
}

TEST(Gzip, RoundTripAndConcatenatedMembers) {
  const std::string text = Sample();
  const std::string gz = Gzip(text);
  EXPECT_TRUE(IsGzip(gz));
  EXPECT_LT(gz.size(), text.size());
  EXPECT_EQ(Gunzip(gz, "f.gz"), text);
  EXPECT_EQ(Gunzip(Gzip(""), "f.gz"), "");
  // Members one after the other inflate to their texts one after the other,
  // and zero padding after the last is accepted.
  EXPECT_EQ(Gunzip(Gzip("first\n") + Gzip(text) + Gzip("last\n") + std::string(8, '\0'), "f.gz"),
            "first\n" + text + "last\n");
}

TEST(Gzip, BadDataGivesClearErrors) {
  const std::string gz = Gzip(Sample());
  EXPECT_EQ(ErrorOf(gz.substr(0, gz.size() / 2)), "f.gz: truncated gzip data");
  EXPECT_EQ(ErrorOf(gz.substr(0, gz.size() - 3)), "f.gz: truncated gzip data");  // trailer cut
  EXPECT_EQ(ErrorOf("\x1f\x8b"), "f.gz: truncated gzip data");
  EXPECT_EQ(ErrorOf("\x1f\x8b junk, not deflate data").rfind("f.gz: not valid gzip data", 0), 0u);
  std::string flipped = gz;
  flipped[flipped.size() - 6] ^= 0x55;  // the CRC
  EXPECT_EQ(ErrorOf(flipped).rfind("f.gz: not valid gzip data", 0), 0u);
  EXPECT_EQ(ErrorOf(gz + "junk"), "f.gz: not valid gzip data after the end of a gzip member");
}

TEST(Gzip, InflatedSizeIsBounded) {
  InputOptions small;
  small.max_inflated_bytes = 1000;
  const std::string bomb = Gzip(std::string(1 << 20, 'A'));
  EXPECT_EQ(ErrorOf(bomb, small), "f.gz: gzip data inflate to more than 1000 bytes; refused");
  EXPECT_EQ(Gunzip(Gzip(std::string(1000, 'A')), "f.gz", small).size(), 1000u);
}

// Data refused for the cap never hold much more than it: no buffer grows
// past it, whatever the trailer says (the whole size, or that of the last
// of many members).
TEST(Gzip, RefusedDataHoldLittleMoreThanTheCap) {
  InputOptions options;
  options.max_inflated_bytes = std::uint64_t{64} << 20;
  const std::size_t cap = options.max_inflated_bytes;
  const std::string eight = Gzip(std::string(std::size_t{8} << 20, '\0'));
  std::string members;
  for (int i = 0; i < 9; ++i) members += eight;
  const struct {
    const char* name;
    std::string gz;
  } bombs[] = {
      {"one member", Gzip(std::string(cap + (std::size_t{2} << 20), '\0'))},
      {"members of 8 MiB", members},
  };
  for (const auto& b : bombs) {
    GunzipStats stats;
    EXPECT_EQ(ErrorOf(b.gz, options, &stats), "f.gz: gzip data inflate to more than 67108864 bytes; refused")
        << b.name;
    EXPECT_GT(stats.peak_bytes, cap) << b.name;  // it got as far as the cap
    EXPECT_LE(stats.peak_bytes, cap + cap / 4) << b.name;
  }

  // Past the trailer's guess, in blocks, the text comes out whole and in
  // order.
  std::string text, gz;
  for (char c = 'a'; c < 'a' + 8; ++c) {
    const std::string part(std::size_t{1} << 20, c);
    text += part;
    gz += Gzip(part);
  }
  GunzipStats stats;
  EXPECT_EQ(Gunzip(gz, "f.gz", options, &stats), text);
  // The blocks (the last one partly used) and the string made of them.
  EXPECT_LE(stats.peak_bytes, 2 * text.size() + text.size() / 4 + (std::size_t{1} << 18));
}

TEST(Gzip, DefaultCapKeepsEveryWorkerWithinPhysicalMemory) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  EXPECT_EQ(DefaultMaxInflatedBytes(1, 64 * kGiB), 4 * kGiB);
  EXPECT_EQ(DefaultMaxInflatedBytes(4, 16 * kGiB), 2 * kGiB);
  EXPECT_EQ(DefaultMaxInflatedBytes(0, 16 * kGiB), 4 * kGiB);
  EXPECT_EQ(DefaultMaxInflatedBytes(8, 0), 4 * kGiB);  // memory unknown
  const std::uint64_t physical = PhysicalMemoryBytes();
  ASSERT_GT(physical, 0u);
  for (unsigned workers : {1u, 2u, 64u}) EXPECT_LE(workers * DefaultMaxInflatedBytes(workers), physical / 2);
}

// A file that another program changes between its size being taken and
// its reading: the hook stands in for that program.
TEST(ReadInput, FileCutShortWhileItIsReadIsAnError) {
  struct Hook {
    explicit Hook(testing_hooks::BeforeInputRead h) { testing_hooks::SetBeforeInputRead(h); }
    ~Hook() { testing_hooks::SetBeforeInputRead(nullptr); }
  };
  const quorel_test::TempDir dir;
  const std::string text = Sample();
  for (const std::string& name : {std::string("x.pdb"), std::string("x.pdb.gz")}) {
    const std::string path = dir.Write(name, name == "x.pdb" ? text : Gzip(text));
    const Hook cut([](const std::string& p) { EXPECT_EQ(::truncate(p.c_str(), 100), 0); });
    try {
      ReadInput(path);
      ADD_FAILURE() << name;
    } catch (const FileError& e) {
      ADD_FAILURE() << e.what();
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), path + ": file cut short while it was read");
    }
  }
  // One that grows is read with what it gained.
  const std::string path = dir.Write("grows.pdb", text);
  const Hook grow([](const std::string& p) {
    std::FILE* f = std::fopen(p.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("END\n", f);
    std::fclose(f);
  });
  EXPECT_EQ(ReadInput(path).bytes, text + "END\n");
}

TEST(ReadInput, PlainAndGzipFilesBySignatureNotName) {
  const quorel_test::TempDir dir;
  const std::string text = Sample();
  const std::string plain = dir.Write("named.gz", text);
  const std::string gz = dir.Write("named.pdb", Gzip(text));
  const InputBytes a = ReadInput(plain);
  EXPECT_FALSE(a.gzipped);
  EXPECT_EQ(a.bytes, text);
  const InputBytes b = ReadInput(gz);
  EXPECT_TRUE(b.gzipped);
  EXPECT_EQ(b.bytes, text);
  EXPECT_EQ(ReadInput(dir.Write("empty", "")).bytes, "");
}

TEST(ReadInput, MissingFileAndDirectoryGiveFileErrors) {
  const quorel_test::TempDir dir;
  for (const auto& [path, code] :
       {std::pair{dir.File("absent.pdb"), ENOENT}, std::pair{dir.path(), EISDIR}}) {
    try {
      ReadInput(path);
      ADD_FAILURE() << path;
    } catch (const FileError& e) {
      EXPECT_EQ(e.errno_value(), code);
      EXPECT_EQ(e.file(), path);
      EXPECT_EQ(std::string(e.what()).rfind(path + ": ", 0), 0u) << e.what();
    }
  }
}

// A size known from before (a stat at discovery) that no longer holds
// reads the file as it is now; a pipe put in the file's place does not
// hold the reading up.
TEST(InputReader, ReadsTheFileAsItIsWhateverSizeWasKnown) {
  const quorel_test::TempDir dir;
  const std::string text = Sample();
  const auto size = static_cast<std::int64_t>(text.size());
  struct Case {
    const char* what;
    std::int64_t known;
    std::string now;  // the file's content when read
  };
  const Case cases[] = {
      {"as known", size, text},        {"unknown", -1, text},
      {"grown", size, text + "END\n"}, {"shrunk", size, text.substr(0, 100)},
      {"emptied", size, ""},           {"was empty", 0, text},
  };
  InputReader reader;
  for (const Case& c : cases) {
    const std::string path = dir.Write("t.pdb", c.now);
    InputBytes in = reader.read(path, {}, c.known);
    EXPECT_EQ(in.bytes, c.now) << c.what;
    EXPECT_FALSE(in.gzipped) << c.what;
    reader.recycle(in.bytes);
  }
  const std::string fifo = dir.File("fifo.pdb");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(reader.read(fifo, {}, size).bytes, "");
  EXPECT_EQ(reader.read(dir.Write("t.pdb.gz", Gzip(text)), {}, -1).bytes, text);
}

// The reader opens each file in the directory it keeps open: files in
// several directories, by relative and absolute paths, and a buffer given
// back holding a longer text, each read exactly; errors as ReadInput's.
TEST(InputReader, EachFileItsOwnBytesAndErrors) {
  const quorel_test::TempDir dir;
  const std::string text = Sample();
  std::filesystem::create_directories(dir.File("a/b"));
  InputReader reader;
  std::string longer = text + text;
  reader.recycle(longer);
  for (const std::string name : {"a/x.pdb", "a/b/x.pdb", "a/y.pdb", "a/b/y.pdb"}) {
    const std::string content = name + "\n" + text.substr(0, name.size() * 100);
    const std::string path = dir.Write(name, content);
    EXPECT_EQ(reader.read(path, {}, static_cast<std::int64_t>(content.size())).bytes, content) << name;
  }
  const std::string here = std::filesystem::current_path().string();
  ASSERT_EQ(::chdir(dir.File("a").c_str()), 0);
  EXPECT_EQ(reader.read("b/x.pdb").bytes, "a/b/x.pdb\n" + text.substr(0, 900));
  ASSERT_EQ(::chdir(here.c_str()), 0);
  for (const auto& [path, code] :
       {std::pair{dir.File("a/absent.pdb"), ENOENT}, std::pair{dir.File("none/x.pdb"), ENOENT},
        std::pair{dir.File("a/b"), EISDIR}, std::pair{dir.File("a/x.pdb/z.pdb"), ENOTDIR}}) {
    try {
      reader.read(path, {}, 10);
      ADD_FAILURE() << path;
    } catch (const FileError& e) {
      EXPECT_EQ(e.errno_value(), code) << path;
      EXPECT_EQ(std::string(e.what()).rfind(path + ": ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace quorel
