/*
 * Gives the fuzz targets scratch files, a loaded dictionary and a second, plainly written reading
 * of PDB text to compare a parser with. ReferenceRecords turns text into kept records and break
 * marks; GroupByDictionary arranges these by residue type, and CheckIndexed and CheckSameAtoms
 * test the parser's lists. The grouping and the index check read the global dictionary tables, so
 * LoadShippedDictionary has to run before them. The scratch directory and the silenced stdout are
 * set up once and serve the whole process.
 */
#include "fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "model/globals.h"
#include "model/resatom.h"

namespace fuzz {

// Does not return. The abort makes the fuzzer record a crash, and it skips static destructors, so
// the scratch directory stays behind.
void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

void SilenceStdout() {
  // The static initializer runs the redirection once per process, however many inputs follow.
  static const bool done = [] {
    // Text still buffered has to reach the old destination before descriptor 1 is replaced.
    std::fflush(stdout);
    const int fd = ::open("/dev/null", O_WRONLY);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::close(fd);
    }
    return true;
  }();
  (void)done;
}

namespace {

// Removes the scratch directory and the files in it (it holds no
// subdirectories).
class ScratchDir {
 public:
  // Prefers /dev/shm, which Linux keeps in memory, because a file may be written for every input.
  ScratchDir() {
    struct stat st {};
    const bool shm = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode);
    std::string pattern = std::string(shm ? "/dev/shm" : "/tmp") + "/quorel-fuzz-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
    if (::mkdtemp(&pattern[0]) == nullptr) Fail("mkdtemp", __FILE__, __LINE__);
    path_ = pattern;
  }
  // rmdir removes only an empty directory, so the files are unlinked first.
  ~ScratchDir() {
    if (DIR* dir = ::opendir(path_.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") ::unlink((path_ + "/" + name).c_str());
      }
      ::closedir(dir);
    }
    ::rmdir(path_.c_str());
  }
  // A copy's destructor would delete the directory while the other object still uses it.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::string ScratchPath(const std::string& name) {
  // Created on the first call and removed at normal exit.
  static const ScratchDir dir;
  return dir.path() + "/" + name;
}

std::string WriteScratch(const std::string& name, std::string_view bytes) {
  const std::string path = ScratchPath(name);
  // Binary mode keeps the bytes exact, and truncation drops what an earlier input left under the
  // same name.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a late write error shows in the test below.
  out.close();
  if (!out) Fail("writing a scratch file", __FILE__, __LINE__);
  return path;
}

// Type numbers from res2num are positions in stdname, so the tables are emptied together.
void ClearDictionary() {
  res2num.clear();
  num2res.clear();
  stdname.clear();
  res2atm2num.clear();
}

void LoadShippedDictionary() {
  // Looks only at whether the tables are filled and agree in size, not at their contents. After
  // loading another dictionary, call ClearDictionary first to get the shipped one back.
  if (!stdname.empty() && stdname.size() == res2atm2num.size() && !num2res.empty()) return;
  ClearDictionary();
  if (!ReadRes(QUOREL_FUZZ_DICTIONARY)) Fail("loading " QUOREL_FUZZ_DICTIONARY, __FILE__, __LINE__);
}

std::vector<std::string> Tokens(std::string_view text) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // Trailing white space leaves start at the end of the text, and this test keeps an empty token
    // out.
    if (i > start) tokens.emplace_back(text.substr(start, i - start));
  }
  return tokens;
}

// Accepts an optional sign and one to seven digits with at most one point. "-12.5" passes with
// three digits; "1e5" stops at the e and fails, and "." has no digit. An empty token also gives
// false.
bool SimpleNumber(const std::string& token) {
  std::size_t i = token[0] == '+' || token[0] == '-' ? 1 : 0;
  int digits = 0;
  for (; i < token.size() && std::isdigit(static_cast<unsigned char>(token[i])); ++i) ++digits;
  if (i < token.size() && token[i] == '.')
    for (++i; i < token.size() && std::isdigit(static_cast<unsigned char>(token[i])); ++i) ++digits;
  return i == token.size() && digits > 0 && digits <= 7;
}

// The views point into text and must not outlive it. "a\n\nb" gives three lines, the middle one
// empty; a final newline adds none, and a carriage return stays in its line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

std::vector<std::string_view> SplitPdbLines(std::string_view text) {
  // With a byte order mark left in place, a first line starting with ATOM would not be recognised.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
    // CR LF counts as one line end; otherwise each such pair would add an empty line.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

namespace {

// Columns 23-26: a letter and three digits or letters of its case are
// base 36 counted from A000 = 10000 (upper) or, after ZZZZ, from a000;
// anything else as strtol reads it.
std::int32_t ResidueNumber(const std::string& field) {
  const auto upper = [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'Z');
  };
  const auto lower = [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'z');
  };
  if (field.size() == 4 && std::isalpha(static_cast<unsigned char>(field[0]))) {
    const bool up = field[0] >= 'A' && field[0] <= 'Z';
    bool ok = true;
    // strtol in base 36 takes both cases alike, so mixed case is refused here and falls through to
    // the decimal reading.
    for (char c : field) ok = ok && (up ? upper(c) : lower(c));
    if (ok) {
      const long v = std::strtol(field.c_str(), nullptr, 36);
      const long a000 = std::strtol("A000", nullptr, 36);
      // A000 gives 10000 and A00A gives 10010. The upper-case range holds 26 * 46656 = 1213056
      // values, so ZZZZ is 1223055 and a000 continues at 1223056.
      return static_cast<std::int32_t>(10000 + (v - a000) + (up ? 0 : 26L * 36 * 36 * 36));
    }
  }
  return static_cast<std::int32_t>(std::strtol(field.c_str(), nullptr, 10));
}

// Columns first..last (1-based, inclusive) as a NUL-terminated copy, so
// that the C library stops where the field (or a NUL byte in it) ends.
std::string Columns(std::string_view line, std::size_t first, std::size_t last) {
  // substr throws when its start lies beyond the end, so a field outside a short line is returned
  // empty.
  if (first > line.size()) return std::string();
  return std::string(line.substr(first - 1, last - first + 1));
}

std::string TrimBlanks(const std::string& text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  return text.substr(b, e - b);
}

// The PDB-to-dictionary table, written out row by row: "H" becomes "HN"
// first; then only the first row matching the residue name as read and
// the atom name applies; HIS becomes HSD only when no row matched.
void DictionaryNames(std::string& res, std::string& atom) {
  if (atom == "H") atom = "HN";
  struct Row {
    const char* res;
    const char* from;
    const char* to;
  };
  static const Row rows[] = {
      {"SER", "HG", "HG1"},    {"ILE", "CD1", "CD"},    {"ILE", "HD11", "HD1"},  {"ILE", "HD12", "HD2"},
      {"ILE", "HD13", "HD3"},  {"LEU", "CD1", "CD2"},   {"LEU", "CD2", "CD1"},   {"LEU", "HD11", "HD21"},
      {"LEU", "HD12", "HD22"}, {"LEU", "HD13", "HD23"}, {"LEU", "HD21", "HD11"}, {"LEU", "HD22", "HD12"},
      {"LEU", "HD23", "HD13"}, {"CYS", "HG", "HG1"},
  };
  for (const Row& row : rows) {
    if (res == row.res && atom == row.from) {
      atom = row.to;
      // Returning at the first match keeps the LEU swap intact: CD1 becomes CD2, and the next row
      // would turn it back.
      return;
    }
  }
  if (res == "HIS") res = "HSD";
}

}  // namespace

bool ReferenceRecord(std::string_view line, bool pdbNaming, bool hydrogenTest, ResUnit& rec) {
  // The length test covers every fixed position read below except column 78, which has its own
  // test.
  if (line.size() < 54 || line.substr(0, 4) != "ATOM") return false;
  const char alt = line[16];
  if (alt != ' ' && alt != 'A' && alt != '1') return false;
  if (hydrogenTest && line.size() > 77 && line[77] == 'H') return false;
  rec.resName = TrimBlanks(Columns(line, 18, 21));
  if (pdbNaming) {
    // Column 13 moves to the end of the name: "1HB " becomes HB1, while the blank in " CA " is
    // trimmed away.
    rec.atomName = TrimBlanks(TrimBlanks(Columns(line, 14, 16)) + line[12]);
    DictionaryNames(rec.resName, rec.atomName);
  } else {
    rec.atomName = TrimBlanks(Columns(line, 13, 16));
  }
  rec.chainID = line[21];
  rec.resSeq = ResidueNumber(Columns(line, 23, 26));
  rec.iCode = line[26];
  // A field that strtod cannot read becomes 0, and the record is still kept.
  rec.coord = {static_cast<float>(std::strtod(Columns(line, 31, 38).c_str(), nullptr)),
               static_cast<float>(std::strtod(Columns(line, 39, 46).c_str(), nullptr)),
               static_cast<float>(std::strtod(Columns(line, 47, 54).c_str(), nullptr))};
  return true;
}

// Appends one break mark per kept record, so breaks should arrive empty to line up with the
// result. A mark is true when TER, MODEL or ENDMDL occurred since the previous kept record.
AtomList ReferenceRecords(std::string_view text, bool pdbNaming, bool hydrogenTest,
                          std::vector<bool>* breaks) {
  AtomList kept;
  ResUnit rec;
  bool pending = false;
  for (std::string_view line : SplitPdbLines(text)) {
    std::string name(line.substr(0, 6));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name == "TER" || name == "MODEL" || name == "ENDMDL") pending = true;
    // A skipped line leaves pending set, so the break passes on to the next kept record.
    if (!ReferenceRecord(line, pdbNaming, hydrogenTest, rec)) continue;
    kept.push_back(rec);
    if (breaks != nullptr) breaks->push_back(pending);
    pending = false;
  }
  return kept;
}

void GroupByDictionary(const AtomList& kept, AtomList& atoms, ResIndex& resIndex,
                       const std::vector<bool>* breaks) {
  // Holds pointers into kept, which must stay unchanged during the grouping.
  std::vector<const ResUnit*> buffer;
  ResUnit last;
  const auto close = [&](const ResUnit& named) {
    const auto type = res2num.find(named.resName);
    // A residue whose name has no usable type is dropped with all its atoms and gets no index
    // entry.
    if (type != res2num.end() && type->second >= 0 &&
        static_cast<std::size_t>(type->second) < stdname.size()) {
      // Pushed before any atom is matched, so a known residue without listed atoms has an empty
      // span and shares its start with the next.
      resIndex.push_back(static_cast<std::int32_t>(atoms.size()));
      // The dictionary sets the order and the first record of a name wins: with N, CA listed, the
      // records CA, N, CA give N and the first CA. Unlisted names are left out.
      for (const std::string& name : stdname[static_cast<std::size_t>(type->second)]) {
        for (const ResUnit* rec : buffer) {
          if (rec->atomName == name) {
            atoms.push_back(*rec);
            break;
          }
        }
      }
    }
    buffer.clear();
  };
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // A change of residue name alone does not start a new residue; the last record's name then
    // decides the type.
    if (i > 0 && (kept[i].resSeq != last.resSeq || kept[i].iCode != last.iCode ||
                  kept[i].chainID != last.chainID || (breaks != nullptr && (*breaks)[i])))
      close(last);
    last = kept[i];
    buffer.push_back(&kept[i]);
  }
  // The final residue has no following record to close it.
  close(last);
}

// Turns dictionary names back into PDB ones, undoing the renaming done on reading. HSD, HSE and
// HSP all become HIS, so which of them it was is lost.
void WrittenNames(const ResUnit& atom, std::string& resName, std::string& atomName) {
  resName = atom.resName;
  atomName = atom.atomName;
  if (atomName == "HN") atomName = "H";
  struct Row {
    const char* res;
    const char* from;
    const char* to;
  };
  static const Row rows[] = {
      {"SER", "HG1", "HG"},    {"ILE", "CD", "CD1"},    {"ILE", "HD1", "HD11"},  {"ILE", "HD2", "HD12"},
      {"ILE", "HD3", "HD13"},  {"LEU", "CD2", "CD1"},   {"LEU", "CD1", "CD2"},   {"LEU", "HD11", "HD21"},
      {"LEU", "HD12", "HD22"}, {"LEU", "HD13", "HD23"}, {"LEU", "HD21", "HD11"}, {"LEU", "HD22", "HD12"},
      {"LEU", "HD23", "HD13"}, {"CYS", "HG1", "HG"},
  };
  bool matched = false;
  for (const Row& row : rows) {
    if (resName == row.res && atomName == row.from) {
      atomName = row.to;
      matched = true;
      break;
    }
  }
  if (!matched && (resName == "HSD" || resName == "HSE" || resName == "HSP")) resName = "HIS";
  // Reverses the column shift: ILE HD1 becomes HD11 through the table and then 1HD1 here.
  if (atomName.size() == 4) atomName = atomName.substr(3) + atomName.substr(0, 3);
}

// Expects an index without an end mark; the last residue runs to the end of atoms.
void CheckIndexed(const AtomList& atoms, const ResIndex& resIndex) {
  for (const ResUnit& atom : atoms) FUZZ_CHECK(atom.coord.size() == 3);
  // Bounds and order are settled here first, because the later loop uses these values as
  // positions. Equal neighbours are allowed and mean an empty residue.
  for (std::size_t k = 0; k < resIndex.size(); ++k) {
    FUZZ_CHECK(resIndex[k] >= 0);
    FUZZ_CHECK(static_cast<std::size_t>(resIndex[k]) <= atoms.size());
    if (k > 0) FUZZ_CHECK(resIndex[k - 1] <= resIndex[k]);
  }
  if (resIndex.empty())
    FUZZ_CHECK(atoms.empty());
  else
    FUZZ_CHECK(resIndex[0] == 0);
  for (std::size_t k = 0; k < resIndex.size(); ++k) {
    const auto first = static_cast<std::size_t>(resIndex[k]);
    const std::size_t end =
        k + 1 < resIndex.size() ? static_cast<std::size_t>(resIndex[k + 1]) : atoms.size();
    if (first == end) continue;
    for (std::size_t i = first + 1; i < end; ++i) {
      FUZZ_CHECK(atoms[i].resSeq == atoms[first].resSeq);
      FUZZ_CHECK(atoms[i].iCode == atoms[first].iCode);
      FUZZ_CHECK(atoms[i].chainID == atoms[first].chainID);
    }
    // Some type lists every name of the residue, each later than the one
    // before (which also makes the names distinct).
    bool someType = false;
    // Every type is tried, as the index does not record which one was used.
    for (std::size_t t = 0; t < res2atm2num.size() && !someType; ++t) {
      std::int32_t previous = -1;
      bool fits = true;
      for (std::size_t i = first; i < end && fits; ++i) {
        const auto found = res2atm2num[t].find(atoms[i].atomName);
        // Strictly rising positions reject both wrong order and repeats: 0, 1, 4 passes and 0, 2,
        // 2 fails.
        fits = found != res2atm2num[t].end() && found->second > previous;
        if (fits) previous = found->second;
      }
      someType = fits;
    }
    FUZZ_CHECK(someType);
  }
}

// Coordinates are compared by their bytes, so a NaN matches an identical NaN, while 0 and -0
// differ. The sizes are compared first, which keeps memcmp within both arrays.
bool SameAtom(const ResUnit& a, const ResUnit& b) {
  return a.chainID == b.chainID && a.iCode == b.iCode && a.resSeq == b.resSeq && a.atomName == b.atomName &&
         a.resName == b.resName && a.coord.size() == b.coord.size() &&
         (a.coord.empty() ||
          std::memcmp(a.coord.data(), b.coord.data(), a.coord.size() * sizeof(float)) == 0);
}

void CheckSameAtoms(const AtomList& got, const AtomList& want) {
  // Equal sizes are required before the loop indexes want by got's length.
  FUZZ_CHECK(got.size() == want.size());
  for (std::size_t i = 0; i < got.size(); ++i) FUZZ_CHECK(SameAtom(got[i], want[i]));
}

}  // namespace fuzz
