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
#include <ctime>

#include "pdb/hybrid36.h"
#include "pdb/pdbline.h"

namespace {

// Appends v as printf's "%8.3f" would write it. v * 1000 of a float is
// exact in a double (24 + 10 bits), so the rounding to three decimals can
// be decided exactly, ties to even as the C library does.
void AppendFixed3(std::string& out, float value) {
  const double v = value;
  if (!std::isfinite(v) || std::fabs(v) >= 1e12) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%8.3f", v);
    out += buf;
    return;
  }
  const double scaled = std::fabs(v) * 1000.0;
  double whole = std::floor(scaled);
  const double frac = scaled - whole;
  if (frac > 0.5 || (frac == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  auto q = static_cast<unsigned long long>(whole);
  char digits[32];
  int n = 0;
  for (int i = 0; i < 3; ++i, q /= 10) digits[n++] = static_cast<char>('0' + q % 10);
  digits[n++] = '.';
  do {
    digits[n++] = static_cast<char>('0' + q % 10);
    q /= 10;
  } while (q != 0);
  if (std::signbit(v)) digits[n++] = '-';
  for (int pad = n; pad < 8; ++pad) out += ' ';
  while (n > 0) out += digits[--n];
}

void AppendRight(std::string& out, const std::string& text, std::size_t width) {
  if (text.size() < width) out.append(width - text.size(), ' ');
  out += text;
}

}  // namespace

std::string FormatPDB(const AtomList& atoms, bool pdbNaming) {
  std::string out;
  out.reserve(80 + atoms.size() * 56);
  const std::time_t now = std::time(nullptr);
  out += "REMARK The PDB FILE IS CREATED BY Quorel AT ";
  const char* stamp = std::ctime(&now);
  out += stamp != nullptr ? stamp : "\n";

  std::string atomName;
  std::string resName;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const ResUnit& a = atoms[i];
    atomName = a.atomName;
    resName = a.resName;
    if (pdbNaming) {
      pdbline::ToPdbNames(resName, atomName);
      if (atomName.size() == 4) atomName = atomName.substr(3) + atomName.substr(0, 3);
    }
    // 1-6 record, 7-11 serial, 13-16 name, 18-20 residue, 22 chain,
    // 23-26 number, 27 insertion code, 31-54 x, y, z (8.3 each).
    out += "ATOM  ";
    out += EncodeHybrid36Serial(static_cast<long>(i));
    out += ' ';
    if (atomName.size() == 4) {
      out += atomName;
    } else {
      out += ' ';
      out += atomName;
      if (atomName.size() < 3) out.append(3 - atomName.size(), ' ');
    }
    out += ' ';
    out += resName;
    out += ' ';
    out += a.chainID;
    AppendRight(out, std::to_string(a.resSeq), 4);
    out += a.iCode;
    out += "   ";
    for (std::size_t k = 0; k < 3; ++k) AppendFixed3(out, k < a.coord.size() ? a.coord[k] : 0.0f);
    out += '\n';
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
