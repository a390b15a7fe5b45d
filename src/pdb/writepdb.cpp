#include "pdb/writepdb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <ctime>
#include <string_view>
#include <vector>

#include "pdb/hybrid36.h"
#include "pdb/pdbline.h"

using pdbline::PdbNamesOf;

namespace {

// Writes v as printf's "%8.3f" would and returns the end of the text. v *
// 1000 of a float is exact in a double (24 + 10 bits), so the rounding to
// three decimals can be decided exactly, ties to even as the C library
// does. out has room for 48 characters (the widest float is 39 digits).
char* WriteFixed3(char* out, float value) {
  const double v = value;
  if (!std::isfinite(v) || std::fabs(v) >= 1e12) {
    char text[64];
    const int size = std::snprintf(text, sizeof text, "%8.3f", v);
    std::memcpy(out, text, static_cast<std::size_t>(size));
    return out + size;
  }
  // scaled < 1e15: exact in a double and in 64 bits, so the cast is floor.
  const double scaled = std::fabs(v) * 1000.0;
  auto q = static_cast<std::uint64_t>(scaled);
  const double frac = scaled - static_cast<double>(q);
  if (frac > 0.5 || (frac == 0.5 && (q & 1) != 0)) ++q;
  char digits[24];
  int n = 0;
  for (int i = 0; i < 3; ++i, q /= 10) digits[n++] = static_cast<char>('0' + q % 10);
  digits[n++] = '.';
  do {
    digits[n++] = static_cast<char>('0' + q % 10);
    q /= 10;
  } while (q != 0);
  if (std::signbit(v)) digits[n++] = '-';
  for (int pad = n; pad < 8; ++pad) *out++ = ' ';
  while (n > 0) *out++ = digits[--n];
  return out;
}

// Writes a decimal integer right-justified in at least 4 columns.
char* WriteRight4(char* out, std::int32_t value) {
  char digits[12];
  int n = 0;
  auto magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) magnitude = 0u - magnitude;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[n++] = '-';
  for (int pad = n; pad < 4; ++pad) *out++ = ' ';
  while (n > 0) *out++ = digits[--n];
  return out;
}

char* WriteText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Room for one ATOM line apart from its two names: record, serial (up to
// 20), blanks, chain, residue number (up to 11), insertion code and three
// coordinates of up to 48 characters each.
constexpr std::size_t kLineRoom = 6 + 20 + 1 + 1 + 3 + 1 + 1 + 1 + 11 + 1 + 3 + 3 * 48 + 1;

}  // namespace

std::string FormatPDB(const AtomList& atoms, bool pdbNaming) {
  std::string out;
  out.reserve(80 + atoms.size() * 56);
  const std::time_t now = std::time(nullptr);
  out += "REMARK The PDB FILE IS CREATED BY Quorel AT ";
  const char* stamp = std::ctime(&now);
  out += stamp != nullptr ? stamp : "\n";

  // Each line is made in a local buffer and appended whole.
  std::vector<char> line(kLineRoom + 64);
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const ResUnit& a = atoms[i];
    std::string_view atomName = a.atomName;
    std::string_view resName = a.resName;
    if (pdbNaming) PdbNamesOf(a.resName, a.atomName, resName, atomName);
    if (line.size() < kLineRoom + atomName.size() + resName.size())
      line.resize(kLineRoom + atomName.size() + resName.size());
    // 1-6 record, 7-11 serial, 13-16 name, 18-20 residue, 22 chain,
    // 23-26 number, 27 insertion code, 31-54 x, y, z (8.3 each).
    char* p = line.data();
    p = WriteText(p, "ATOM  ");
    p += WriteHybrid36Serial(static_cast<long>(i), p);
    *p++ = ' ';
    if (atomName.size() == 4) {
      // Four-character names start in column 13 with their last
      // character (older PDB style) in the standard naming.
      if (pdbNaming) {
        *p++ = atomName[3];
        p = WriteText(p, atomName.substr(0, 3));
      } else {
        p = WriteText(p, atomName);
      }
    } else {
      *p++ = ' ';
      p = WriteText(p, atomName);
      for (std::size_t pad = atomName.size(); pad < 3; ++pad) *p++ = ' ';
    }
    *p++ = ' ';
    p = WriteText(p, resName);
    *p++ = ' ';
    *p++ = a.chainID;
    p = WriteRight4(p, a.resSeq);
    *p++ = a.iCode;
    p = WriteText(p, "   ");
    for (std::size_t k = 0; k < 3; ++k) p = WriteFixed3(p, k < a.coord.size() ? a.coord[k] : 0.0f);
    *p++ = '\n';
    out.append(line.data(), static_cast<std::size_t>(p - line.data()));
  }
  out += "TER \n";
  return out;
}

namespace {

bool WriteAll(int fd, const std::string& data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes a path that exists and is not a regular file (a device, a pipe).
bool WriteDirect(const std::string& path, const std::string& data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, data);
  return ::close(fd) == 0 && ok;
}

bool WriteFileReplacing(const std::string& path, const std::string& data) {
  std::string target = path;
  struct stat st {};
  bool exists = ::lstat(path.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    // Replace the file the link points to, not the link.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return WriteDirect(path, data);
    target = real;
    std::free(real);
    exists = ::stat(target.c_str(), &st) == 0;
  }
  if (exists && !S_ISREG(st.st_mode)) return WriteDirect(target, data);

  std::string temp = target + ".XXXXXX";
  const int fd = ::mkstemp(&temp[0]);
  if (fd < 0) return false;
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, data);
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

bool OutputStdPDB(const AtomList& atoms, const ResIndex& /*resIndex*/, const std::string& path) {
  return WriteFileReplacing(path, FormatPDB(atoms, /*pdbNaming=*/true));
}

bool OutputPDB(const AtomList& atoms, const ResIndex& /*resIndex*/, const std::string& path) {
  return WriteFileReplacing(path, FormatPDB(atoms, /*pdbNaming=*/false));
}
