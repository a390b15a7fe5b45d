#include "core/pdb_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/error.h"
#include "core/pdb_text.h"

namespace quorel {

using pdbtext::ReadFloat;
using pdbtext::ReadInt;

std::int32_t ReadResidueNumber(std::string_view field) { return pdbtext::ReadResidueNumber(field); }

namespace {

// Splits text at LF, CR or CR LF; a byte-order mark at the start is
// skipped.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  }
  bool next(std::string_view& line) {
    const std::size_t n = text_.size();
    if (pos_ >= n) return false;
    const char* data = text_.data();
    const std::size_t start = pos_;
    // The line feed first (files nearly always use it), then a carriage
    // return before it.
    // The search result is kept while it lies ahead, so a file of CR
    // line ends is not searched to its end for every line.
    if (!lf_known_ || lf_at_ < start) {
      const void* lf = std::memchr(data + start, '\n', n - start);
      lf_at_ = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : n;
      lf_known_ = true;
    }
    const std::size_t lf_at = lf_at_;
    const void* cr = std::memchr(data + start, '\r', lf_at - start);
    if (cr == nullptr) {
      line = text_.substr(start, lf_at - start);
      pos_ = lf_at + 1;
    } else {
      const auto cr_at = static_cast<std::size_t>(static_cast<const char*>(cr) - data);
      line = text_.substr(start, cr_at - start);
      pos_ = cr_at + 1;
      if (pos_ < n && data[pos_] == '\n') ++pos_;
    }
    ++number_;
    return true;
  }
  std::int64_t number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t lf_at_ = 0;
  bool lf_known_ = false;
  std::int64_t number_ = 0;
};

std::string_view RecordName(std::string_view line) {
  std::string_view name = line.substr(0, 6);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string_view Cols(std::string_view line, std::size_t first, std::size_t last) {
  return pdbtext::Field(line, first, last);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A coordinate field that holds a number (not blank, not junk).
bool HoldsNumber(std::string_view field) {
  const std::string_view t = Trimmed(field);
  if (t.empty()) return false;
  for (char c : t)
    if (!(IsDigit(c) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
  return true;
}

// The console program's records: ATOM only, alternate locations blank, A
// and 1, the column-78 hydrogen test, its atom-name rule and name table.
class ConsoleReader {
 public:
  ConsoleReader(StructureBuilder& b, const BuildOptions& o) : b_(b), o_(o) {}

  void line(std::string_view line, std::int64_t number) {
    if (!pdbtext::IsAtomRecord(line)) {
      const std::string_view rec = RecordName(line);
      if (rec == "TER") b_.chain_break();
      else if (rec == "MODEL") b_.start_model(1);
      else if (rec == "ENDMDL") b_.end_model();
      return;
    }
    if (!pdbtext::IsFirstAltLoc(line)) return;
    if (o_.console_hydrogen_test && line.size() > 77 && line[77] == 'H') return;
    pdbtext::AtomFields f;
    pdbtext::ReadFields(line, o_.console_pdb_naming, f);
    pdbtext::UnpackName(f.resName, res_);
    pdbtext::UnpackName(f.atomName, atom_);
    const char chain = f.chainID;
    AtomRecord r;
    r.atom_name = atom_;
    r.res_name = res_;
    r.chain = std::string_view(&chain, 1);
    r.number = f.resSeq;
    r.icode = f.iCode;
    r.altloc = line[16];
    r.xyz = {f.xyz[0], f.xyz[1], f.xyz[2]};
    r.line = number;
    b_.add(r);
  }

 private:
  StructureBuilder& b_;
  const BuildOptions& o_;
  std::string res_, atom_;
};

// The engine's records: ATOM and HETATM, names as written (an older name
// with a leading digit, 1HD1, read as HD11), the element column, segments
// taking the place of blank chains.
class EngineReader {
 public:
  explicit EngineReader(StructureBuilder& b) : b_(b) {}

  void line(std::string_view line, std::int64_t number) {
    const std::string_view rec = RecordName(line);
    if (rec == "ATOM" || rec == "HETATM") {
      atom(line, number, rec == "HETATM");
    } else if (rec == "TER") {
      b_.chain_break();
    } else if (rec == "MODEL") {
      b_.start_model(ReadInt(Cols(line, 7, 80)));
    } else if (rec == "ENDMDL") {
      b_.end_model();
    }
  }

  void finish(const std::string& path, Diagnostics& out) const {
    if (unreadable_ == 0) return;
    Diagnostic d;
    d.kind = DiagnosticKind::kFormat;
    d.file = path;
    d.line = first_unreadable_;
    d.text = std::to_string(unreadable_) + (unreadable_ == 1 ? " atom record" : " atom records") +
             " without readable coordinates skipped (first at line " + std::to_string(first_unreadable_) + ")";
    out.push_back(std::move(d));
  }

 private:
  void atom(std::string_view line, std::int64_t number, bool hetero) {
    if (line.size() < 54 || !HoldsNumber(line.substr(30, 8)) || !HoldsNumber(line.substr(38, 8)) ||
        !HoldsNumber(line.substr(46, 8))) {
      if (unreadable_++ == 0) first_unreadable_ = number;
      return;
    }
    std::string_view name = Trimmed(line.substr(12, 4));
    if (name.size() > 1 && IsDigit(name[0])) {
      rotated_.assign(name.substr(1));
      rotated_ += name[0];
      name = rotated_;
    }
    // Atom names are upper case; some programs write hydrogens otherwise.
    bool lower = false;
    for (char c : name) lower = lower || (c >= 'a' && c <= 'z');
    if (lower) {
      upper_.assign(name);
      for (char& c : upper_)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      name = upper_;
    }
    AtomRecord r;
    r.hetero = hetero;
    r.serial = pdbtext::ReadSerial(line.substr(6, 5));
    r.atom_name = name;
    r.altloc = line[16];
    r.res_name = Trimmed(line.substr(17, 4));
    r.chain = line.substr(21, 1);
    if (r.chain == " ") {
      const std::string_view segment = Trimmed(Cols(line, 73, 76));
      if (!segment.empty()) r.chain = segment;
    }
    const std::string_view num = line.substr(22, 4);
    bool five_digits = IsDigit(line[26]);
    for (char c : num) five_digits = five_digits && (IsDigit(c) || c == ' ' || c == '-');
    if (five_digits && num[0] != ' ') {
      // Five-digit residue numbers (water boxes of simulation setups) run
      // into the insertion-code column.
      r.number = ReadInt(line.substr(22, 5));
      r.icode = ' ';
    } else {
      r.number = pdbtext::ReadResidueNumber(num);
      r.icode = line[26];
    }
    r.xyz = {ReadFloat(line.substr(30, 8)), ReadFloat(line.substr(38, 8)), ReadFloat(line.substr(46, 8))};
    const std::string_view occ = Cols(line, 55, 60);
    r.occupancy = HoldsNumber(occ) ? ReadFloat(occ) : 1.0f;
    const std::string_view bf = Cols(line, 61, 66);
    r.b_factor = HoldsNumber(bf) ? ReadFloat(bf) : 0.0f;
    r.element = Trimmed(Cols(line, 77, 78));
    r.line = number;
    b_.add(r);
  }

  StructureBuilder& b_;
  std::string rotated_, upper_;
  std::size_t unreadable_ = 0;
  std::int64_t first_unreadable_ = 0;
};

}  // namespace

Structure ParsePdb(std::string_view text, const std::string& path, const Dictionary& dictionary,
                   const BuildOptions& options, Diagnostics& diagnostics) {
  StructureBuilder builder(dictionary, options, path);
  Lines lines(text);
  std::string_view line;
  if (options.console) {
    ConsoleReader reader(builder, options);
    while (lines.next(line)) reader.line(line, lines.number());
    return builder.finish(diagnostics);
  }
  EngineReader reader(builder);
  while (lines.next(line)) reader.line(line, lines.number());
  Structure s = builder.finish(diagnostics);
  reader.finish(path, diagnostics);
  return s;
}

std::string ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError(path, errno, "cannot open");
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    throw FileError(path, e, "cannot read");
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw FileError(path, EISDIR, "cannot read");
  }
  std::string data;
  if (S_ISREG(st.st_mode)) data.reserve(static_cast<std::size_t>(st.st_size));
  char block[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      throw FileError(path, e, "cannot read");
    }
    if (n == 0) break;
    data.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

Structure ReadPdb(const std::string& path, const Dictionary& dictionary, const BuildOptions& options,
                  Diagnostics& diagnostics) {
  const std::string text = ReadWholeFile(path);
  return ParsePdb(text, path, dictionary, options, diagnostics);
}

}  // namespace quorel
