// Files cut short while they are read: mapped (small ones populated when
// mapped, large ones faulted in by the reading threads) and read.
#include "core/memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/memory_testing.h"
#include "core/pdb_reader.h"
#include "support/test_support.h"

namespace quorel {
namespace {

using quorel_test::DataPath;
using quorel_test::ReadFile;
using quorel_test::TempDir;

// What the hook does to the file: its new size, from its size when opened.
long g_new_size = 0;

void Resize(const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), g_new_size), 0) << path; }

// Sets the hook for the life of the object.
class ResizeBeforeRead {
 public:
  explicit ResizeBeforeRead(long new_size) {
    g_new_size = new_size;
    testing_hooks::SetBeforeRead(Resize);
  }
  ~ResizeBeforeRead() { testing_hooks::SetBeforeRead(nullptr); }
  ResizeBeforeRead(const ResizeBeforeRead&) = delete;
  ResizeBeforeRead& operator=(const ResizeBeforeRead&) = delete;
};

// Reads every byte of the text, so that each page is touched.
volatile unsigned g_sum = 0;
void Touch(std::string_view text) {
  unsigned sum = 0;
  for (const char c : text) sum += static_cast<unsigned char>(c);
  g_sum = sum;
}

// The message of the FileCutShort that read throws, "" when it throws none.
template <typename Read>
std::string CutMessage(const Read& read) {
  try {
    read();
  } catch (const FileCutShort& e) {
    return e.what();
  }
  return "";
}

struct Cut {
  const char* what;
  bool large;     // past the size below which a mapping is populated at once
  long new_size;  // < 0: that many bytes off the end
  bool cut;
};

const Cut kCuts[] = {
    {"small, to nothing", false, 0, true},
    {"small, to a third", false, 25000, true},
    {"small, by a few bytes within its last page", false, -7, true},
    {"small, grown", false, 200000, false},
    {"large, to nothing", true, 0, true},
    {"large, to a third", true, 1100000, true},
    {"large, by a few bytes within its last page", true, -7, true},
};

class CutShort : public testing::Test {
 protected:
  // A copy of a real structure, repeated to past 3 MB when large (read in
  // parts on several threads).
  std::string Copy(const Cut& c) {
    const std::string text = ReadFile(DataPath(c.large ? "pdb3o21.pdb" : "pdb1ubi.pdb"));
    std::string content = text;
    if (c.large) content += text + text;
    size = static_cast<long>(content.size());
    return dir.Write("cut.pdb", content);
  }
  long NewSize(const Cut& c) const { return c.new_size < 0 ? size + c.new_size : c.new_size; }

  TempDir dir;
  long size = 0;
};

TEST_F(CutShort, MappedTextReportsTheCutWithoutASignal) {
  for (const Cut& c : kCuts) {
    SCOPED_TRACE(c.what);
    const std::string path = Copy(c);
    ResizeBeforeRead hook(NewSize(c));
    FileText text(path);
    ASSERT_EQ(text.view().size(), static_cast<std::size_t>(size));
    Touch(text.view());
    if (!c.cut) {
      EXPECT_NO_THROW(text.check_whole());
      continue;
    }
    try {
      text.check_whole();
      ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
      EXPECT_STREQ(e.what(), (path + ": file cut short while it was read").c_str());
      EXPECT_EQ(e.file(), path);
    }
  }
}

TEST_F(CutShort, ReadersThrowTheCut) {
  for (const Cut& c : kCuts) {
    SCOPED_TRACE(c.what);
    const std::string path = Copy(c);
    const std::string expected = c.cut ? path + ": file cut short while it was read" : "";
    ResizeBeforeRead hook(NewSize(c));
    EXPECT_EQ(CutMessage([&] {
                Diagnostics diagnostics;
                const Structure s = ReadConsolePdb(path, quorel_test::ShippedDictionary(), ConsoleReading(),
                                                   BuildOptions(), diagnostics);
                EXPECT_GT(s.atoms.size(), 0u);
              }),
              expected);
    Copy(c);
    EXPECT_EQ(CutMessage([&] { EXPECT_GE(ReadWholeFile(path).size(), static_cast<std::size_t>(size)); }),
              expected);
  }
}

// More texts mapped at once than the table of mappings holds: the rest are
// read into memory.
TEST_F(CutShort, ManyTextsAtOnce) {
  const std::string path = Copy(kCuts[0]);
  const std::string content = ReadFile(path);
  std::vector<std::unique_ptr<FileText>> texts;
  for (int k = 0; k < 100; ++k) texts.push_back(std::make_unique<FileText>(path));
  for (const auto& t : texts) {
    ASSERT_EQ(t->view(), content);
    EXPECT_NO_THROW(t->check_whole());
  }
}

// A bus error outside the mapped texts still ends the process (by the
// signal; under a sanitizer, by its report). Surviving the read exits 0.
TEST_F(CutShort, OtherBusErrorsStillEndTheProcess) {
  const std::string path = Copy(kCuts[0]);
  FileText installed(path);  // the handler is in place from here on
  EXPECT_DEATH(
      {
        const int fd = ::open(path.c_str(), O_RDONLY);
        void* p = ::mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED && ::truncate(path.c_str(), 0) == 0)
          g_sum = static_cast<const volatile char*>(p)[4096];
        std::_Exit(0);
      },
      "");
}

}  // namespace
}  // namespace quorel
