/*
 * Gives the tests scratch directories, dictionary loading, a way to run a program as a child
 * process, PDB text made from numbers, and reference geometry to check fits against. The scratch
 * directory carries much of the rest: dictionary text is written to one before it is parsed, and a
 * child's input and captured output pass through files in another. The dictionary loaders refill
 * global tables, so they clear them first and tests that use them share that state. The rmsd and
 * the rotation are computed here from plain formulas, apart from the library's own fitting.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "model/globals.h"
#include "model/resatom.h"

namespace quorel_test {

std::string DataPath(const std::string& name) { return std::string(QUOREL_TEST_DATA) + "/" + name; }

// A file that cannot be opened gives an empty string, the same as an empty file, so RunProgram can
// read an output file that the child never made.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TempDir::TempDir() {
  // An empty TMPDIR counts as unset and falls back to /tmp.
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/quorel-test-XXXXXX";
  // mkdtemp writes the chosen name over the six X characters, so it needs a writable buffer that
  // ends in a NUL.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) std::abort();
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken away its own rights to the directory, and removal would then fail, so
  // they are given back first. Both calls report through ec, because a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ec);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& content) const {
  const std::string full = File(name);
  std::ofstream out(full, std::ios::binary);
  out << content;
  return full;
}

void ResetTables() {
  res2num.clear();
  num2res.clear();
  stdname.clear();
  res2atm2num.clear();
  charges.clear();
  atm2che.clear();
  epsilon.clear();
  radhalf.clear();
}

void LoadShippedDictionary() {
  ResetTables();
  // The loader's printed output is held back and shown only when loading fails.
  testing::internal::CaptureStdout();
  const bool ok = ReadRes(QUOREL_DICTIONARY);
  const std::string out = testing::internal::GetCapturedStdout();
  if (!ok) ADD_FAILURE() << "cannot load the shipped dictionary: " << out;
}

const quorel::Dictionary& ShippedDictionary() {
  static const quorel::Dictionary d = quorel::Dictionary::Load(QUOREL_DICTIONARY);
  return d;
}

void LoadDictionaryText(const std::string& text) {
  ResetTables();
  // The directory lasts until this function returns, which is long enough because ReadRes is done
  // with the file by then.
  TempDir dir;
  const std::string path = dir.Write("ResAtom.inp", text);
  if (!ReadRes(path)) ADD_FAILURE() << "cannot load dictionary text";
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& options) {
  TempDir io;
  const std::string in = io.Write("stdin", options.input);
  const std::string out = options.stdout_path.empty() ? io.File("stdout") : options.stdout_path;
  const std::string err = io.File("stderr");
  // A named stdout_path still counts as captured: its content is read back into the result after
  // the run.
  const bool captured = options.stdout_fd < 0 && !options.closed_stdout && !options.discard_output;
  int closed[2] = {-1, -1};
  if (options.closed_stdout && ::pipe(closed) != 0) std::abort();
  // Everything the child needs is made before the fork: a child of a
  // process with threads may only make async-signal-safe calls.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const rlim_t memory = static_cast<rlim_t>(options.memory_kilobytes) * 1024;
  const rlim_t file_size = static_cast<rlim_t>(options.file_size_limit);
  // Sends out the parent's buffered text first, so it comes before anything the child writes to
  // the same place.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fi = ::open(in.c_str(), O_RDONLY);
    int fo = -1;
    if (options.stdout_fd >= 0)
      fo = options.stdout_fd;
    else if (options.closed_stdout)
      fo = closed[1];
    else if (options.discard_output)
      fo = ::open("/dev/null", O_WRONLY);
    else
      fo = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Sharing the descriptor, instead of opening the file twice, keeps both streams in the order
    // they were written.
    const int fe = options.stderr_to_stdout ? fo
                   : options.discard_output ? ::open("/dev/null", O_WRONLY)
                                            : ::open(err.c_str(), O_WRONLY | O_CREAT, 0600);
    // Exit status 127 stands for a failed setup as well as a failed execv.
    if (fi < 0 || fo < 0 || fe < 0) ::_exit(127);
    ::dup2(fi, 0);
    ::dup2(fo, 1);
    ::dup2(fe, 2);
    if (fi > 2) ::close(fi);
    // The originals are closed once they are copied to 0, 1 and 2, but a descriptor that already
    // is one of those must stay open. The caller's stdout_fd is left alone.
    if (fo > 2 && fo != options.stdout_fd) ::close(fo);
    if (fe > 2 && fe != fo) ::close(fe);
    if (options.closed_stdout) ::close(closed[0]);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    // Done after the files are opened, so a relative stdout_path is taken from the parent's
    // directory, while a relative program path is looked up from the new one.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(127);
    if (memory > 0) {
      const rlimit limit{memory, memory};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
    }
    if (file_size > 0) {
      const rlimit limit{file_size, file_size};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    }
    // The group goes first, since after setuid the process may no longer change it. For a user
    // other than root there is nothing to give up.
    if (options.unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  // The parent must let go of the read end too; while it is open, the child's writes go into the
  // pipe instead of failing.
  if (options.closed_stdout) {
    ::close(closed[0]);
    ::close(closed[1]);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ProgramResult result;
  // A child killed by a signal has no exit status, so status is -1 and signal holds the number;
  // after a normal exit signal is 0.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (captured) result.out = ReadFile(out);
  if (!options.stderr_to_stdout && !options.discard_output) result.err = ReadFile(err);
  return result;
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd) {
  RunOptions options;
  options.cwd = cwd;
  return RunProgram(program, args, options);
}

ProgramResult RunProgramWithMemory(const std::string& program, const std::vector<std::string>& args,
                                   long kilobytes) {
  RunOptions options;
  options.memory_kilobytes = kilobytes;
  // Error text lands in the result's out, and err stays empty.
  options.stderr_to_stdout = true;
  return RunProgram(program, args, options);
}

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename());
  return names;
}

std::vector<std::string> FilesBelow(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(std::filesystem::relative(e.path(), dir).string());
  // Directory order is not defined, so sorting makes the list comparable between runs.
  std::sort(files.begin(), files.end());
  return files;
}

std::string AlanineChain(int residues, double dx) {
  static const char* const kNames[] = {"N", "CA", "C", "O", "CB"};
  std::string text;
  int serial = 0;
  for (int r = 1; r <= residues; ++r) {
    for (int a = 0; a < 5; ++a) {
      // The remainders keep the numbers within their fixed columns: atom 100000 becomes 0, and so
      // does residue 10000.
      text += AtomLine(++serial % 100000, kNames[a], "ALA", 'A', r % 10000,
                       static_cast<float>(r * 0.38 + a * 0.3 + dx), static_cast<float>((r % 9) * 1.1 - a),
                       static_cast<float>((r % 13) * 0.6));
      text += "  1.00  0.00\n";
    }
  }
  return text;
}

std::string AtomLine(int serial, const std::string& name, const std::string& resName, char chain, int resSeq,
                     float x, float y, float z, char altLoc, char iCode, const std::string& element) {
  // name is given as columns 13-16 exactly when 4 long, else starts in 14.
  std::string field = name.size() == 4 ? name : " " + name;
  field.resize(4, ' ');
  char buf[128];
  std::snprintf(buf, sizeof buf, "ATOM  %5d %4s%c%-3s %c%4d%c   %8.3f%8.3f%8.3f", serial, field.c_str(),
                altLoc, resName.c_str(), chain, resSeq, iCode, x, y, z);
  std::string line = buf;
  // The tail adds occupancy and B-factor and puts the element, right-aligned, in columns 77 and
  // 78. Without an element the line ends after the coordinates.
  if (!element.empty()) {
    char tail[64];
    std::snprintf(tail, sizeof tail, "  1.00  0.00          %2s", element.c_str());
    line += tail;
  }
  return line + "\n";
}

// Independent least-squares optimum over point pairs: Horn's quaternion
// form, the largest eigenvalue of the 4x4 key matrix by power iteration
// in double precision.
double OptimalRmsd(const CoordSet& a, const CoordSet& b) {
  // The loops run over the points of a, so b needs at least as many, paired by index.
  const std::size_t n = a.size();
  double ca[3] = {}, cb[3] = {};
  for (std::size_t k = 0; k < n; ++k)
    for (int i = 0; i < 3; ++i) {
      ca[i] += a[k][i] / static_cast<double>(n);
      cb[i] += b[k][i] / static_cast<double>(n);
    }
  double S[3][3] = {}, ga = 0, gb = 0;
  for (std::size_t k = 0; k < n; ++k) {
    double x[3], y[3];
    for (int i = 0; i < 3; ++i) {
      x[i] = a[k][i] - ca[i];
      y[i] = b[k][i] - cb[i];
      ga += x[i] * x[i];
      gb += y[i] * y[i];
    }
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) S[i][j] += x[i] * y[j];
  }
  const double N[4][4] = {
      {S[0][0] + S[1][1] + S[2][2], S[1][2] - S[2][1], S[2][0] - S[0][2], S[0][1] - S[1][0]},
      {S[1][2] - S[2][1], S[0][0] - S[1][1] - S[2][2], S[0][1] + S[1][0], S[2][0] + S[0][2]},
      {S[2][0] - S[0][2], S[0][1] + S[1][0], -S[0][0] + S[1][1] - S[2][2], S[1][2] + S[2][1]},
      {S[0][1] - S[1][0], S[2][0] + S[0][2], S[1][2] + S[2][1], -S[0][0] - S[1][1] + S[2][2]}};
  // For two identical sets the largest eigenvalue of N equals ga, so the last line gives ga + ga -
  // 2 * ga, an rmsd of 0.
  const double shift = ga + gb;  // makes N + shift*I positive definite
  double v[4] = {1, 0.5, 0.25, 0.125}, lambda = 0;
  for (int it = 0; it < 20000; ++it) {
    double w[4] = {};
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) w[i] += N[i][j] * v[j];
      w[i] += shift * v[i];
    }
    double norm = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2] + w[3] * w[3]);
    for (int i = 0; i < 4; ++i) v[i] = w[i] / norm;
    // Once v has length 1, the length of the product approaches the largest shifted eigenvalue;
    // taking the shift off gives that of N.
    lambda = norm - shift;
  }
  // Rounding can push a perfect fit slightly below zero, which sqrt would turn into NaN.
  return std::sqrt(std::max(0.0, (ga + gb - 2 * lambda) / static_cast<double>(n)));
}

}  // namespace quorel_test

quorel::Transform quorel_test::Turn(quorel::Vec3 axis, double angle, quorel::Vec3 through) {
  // The formulas below need an axis of length 1, so any length is accepted except zero.
  axis = axis * (1.0 / axis.length());
  const double c = std::cos(angle), s = std::sin(angle), k = 1.0 - c;
  const double x = axis.x, y = axis.y, z = axis.z;
  quorel::Transform t;
  t.R.m[0][0] = c + x * x * k;
  t.R.m[0][1] = x * y * k - z * s;
  t.R.m[0][2] = x * z * k + y * s;
  t.R.m[1][0] = y * x * k + z * s;
  t.R.m[1][1] = c + y * y * k;
  t.R.m[1][2] = y * z * k - x * s;
  t.R.m[2][0] = z * x * k - y * s;
  t.R.m[2][1] = z * y * k + x * s;
  t.R.m[2][2] = c + z * z * k;
  // Keeps points on the axis in place. A quarter turn about z through (1, 0, 0) moves that point
  // to (0, 1, 0), so the shift is (1, -1, 0) and brings it back.
  t.t = through - t.R * through;
  return t;
}
