// quorel-batch against other readings of the same job: one entry in PDB
// and in mmCIF, the console program (RMSD, moved coordinates, option M),
// and an independent double-precision superposition written here (Horn's
// quaternion with a Jacobi eigen-solver) for the per-residue figures and
// the local fits. Also the progress line, which only a terminal gets.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>

#include "batch_run.h"
#include "core/dictionary.h"
#include "formats/mmcif.h"
#include "formats/read.h"
#include "json_check.h"

using batch_test::BatchRun;
using batch_test::Example;
using batch_test::Fields;
using batch_test::Lines;
using batch_test::RunBatchProgram;
using quorel_test::DataPath;
using quorel_test::ReadFile;
using quorel_test::TempDir;
namespace fs = std::filesystem;

namespace {

using P3 = std::array<double, 3>;

// ---- plain PDB reading: one chain, residues in file order ----

struct Res {
  std::string name, number;
  std::map<std::string, P3> atoms;
};

std::string Trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::vector<Res> ReadResidues(const std::string& text) {
  std::vector<Res> out;
  std::string key;
  for (const std::string& line : Lines(text)) {
    if (line.compare(0, 6, "ATOM  ") != 0 || line.size() < 54) continue;
    const std::string k = line.substr(21, 6);
    if (out.empty() || k != key) {
      out.push_back({Trim(line.substr(17, 4)), Trim(line.substr(22, 5)), {}});
      key = k;
    }
    out.back().atoms.emplace(
        Trim(line.substr(12, 4)),
        P3{std::stod(line.substr(30, 8)), std::stod(line.substr(38, 8)), std::stod(line.substr(46, 8))});
  }
  return out;
}

// Atoms keyed by residue number and name.
std::map<std::string, P3> AtomsByKey(const std::string& text) {
  std::map<std::string, P3> m;
  for (const Res& r : ReadResidues(text))
    for (const auto& [name, x] : r.atoms) m[r.number + " " + name] = x;
  return m;
}

// ---- independent superposition ----

struct Fit {
  double R[3][3];
  P3 t;  // x' = R x + t
  P3 apply(const P3& x) const {
    P3 y{};
    for (int i = 0; i < 3; ++i) y[i] = R[i][0] * x[0] + R[i][1] * x[1] + R[i][2] * x[2] + t[i];
    return y;
  }
};

// Eigenvector of the largest eigenvalue of a symmetric 4x4 matrix, by
// power iteration on a + |a| I (a shift by the Frobenius norm, which
// bounds every eigenvalue, makes the largest one the dominant one): a
// method of its own, beside the engine's plane rotations.
std::array<double, 4> TopEigenvector(double a[4][4]) {
  double norm = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) norm += a[i][j] * a[i][j];
  norm = std::sqrt(norm);
  std::array<double, 4> v{1, 0.5, 0.25, 0.125};
  for (int it = 0; it < 100000; ++it) {
    std::array<double, 4> w{};
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) w[i] += a[i][j] * v[j];
      w[i] += norm * v[i];
    }
    const double len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2] + w[3] * w[3]);
    double change = 0;
    for (int i = 0; i < 4; ++i) {
      change += std::fabs(w[i] / len - v[i]);
      v[i] = w[i] / len;
    }
    if (change < 1e-15) break;
  }
  return v;
}

// The motion of moving onto fixed with the least squared deviation.
Fit Superpose(const std::vector<P3>& moving, const std::vector<P3>& fixed) {
  const double n = static_cast<double>(moving.size());
  P3 cm{}, cf{};
  for (std::size_t i = 0; i < moving.size(); ++i)
    for (int k = 0; k < 3; ++k) {
      cm[k] += moving[i][k] / n;
      cf[k] += fixed[i][k] / n;
    }
  double S[3][3] = {};
  for (std::size_t i = 0; i < moving.size(); ++i)
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) S[a][b] += (moving[i][a] - cm[a]) * (fixed[i][b] - cf[b]);
  double N[4][4] = {{S[0][0] + S[1][1] + S[2][2], S[1][2] - S[2][1], S[2][0] - S[0][2], S[0][1] - S[1][0]},
                    {S[1][2] - S[2][1], S[0][0] - S[1][1] - S[2][2], S[0][1] + S[1][0], S[2][0] + S[0][2]},
                    {S[2][0] - S[0][2], S[0][1] + S[1][0], -S[0][0] + S[1][1] - S[2][2], S[1][2] + S[2][1]},
                    {S[0][1] - S[1][0], S[2][0] + S[0][2], S[1][2] + S[2][1], -S[0][0] - S[1][1] + S[2][2]}};
  const auto q = TopEigenvector(N);
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  Fit f{{{w * w + x * x - y * y - z * z, 2 * (x * y - w * z), 2 * (x * z + w * y)},
         {2 * (x * y + w * z), w * w - x * x + y * y - z * z, 2 * (y * z - w * x)},
         {2 * (x * z - w * y), 2 * (y * z + w * x), w * w - x * x - y * y + z * z}},
        {}};
  for (int i = 0; i < 3; ++i) f.t[i] = cf[i] - (f.R[i][0] * cm[0] + f.R[i][1] * cm[1] + f.R[i][2] * cm[2]);
  return f;
}

double Rmsd(const Fit& f, const std::vector<P3>& moving, const std::vector<P3>& fixed) {
  double s = 0;
  for (std::size_t i = 0; i < moving.size(); ++i) {
    const P3 y = f.apply(moving[i]);
    for (int k = 0; k < 3; ++k) s += (y[k] - fixed[i][k]) * (y[k] - fixed[i][k]);
  }
  return std::sqrt(s / static_cast<double>(moving.size()));
}

const char* const kFirstFour[] = {"N", "CA", "C", "O"};

void AddBackbone(const Res& t, const Res& r, std::vector<P3>& mt, std::vector<P3>& mr) {
  for (const char* a : kFirstFour) {
    mt.push_back(t.atoms.at(a));
    mr.push_back(r.atoms.at(a));
  }
}

// ---- reading the outputs ----

// The numbers after every occurrence of "key": in the JSON text, in
// document order (NaN for null).
std::vector<double> JsonNumbers(const std::string& json, const std::string& key) {
  std::vector<double> out;
  const std::string pattern = "\"" + key + "\":";
  for (std::size_t at = json.find(pattern); at != std::string::npos; at = json.find(pattern, at + 1)) {
    const char* p = json.c_str() + at + pattern.size();
    while (*p == ' ') ++p;
    out.push_back(std::strncmp(p, "null", 4) == 0 ? std::numeric_limits<double>::quiet_NaN()
                                                  : std::strtod(p, nullptr));
  }
  return out;
}

// The number after "label " in the console report ("" when absent).
std::string ConsoleFigure(const std::string& report, const std::string& label) {
  const std::size_t at = report.find("\n" + label + " ");
  if (at == std::string::npos) return "";
  const std::size_t from = at + label.size() + 2;
  return report.substr(from, report.find(' ', from) - from);
}

std::string Fixed3(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// ---- fixtures made in the test ----

// The ATOM records of one chain.
std::string ChainOf(const std::string& text, char chain) {
  std::string out;
  for (const std::string& line : Lines(text))
    if (line.compare(0, 6, "ATOM  ") == 0 && line.size() > 21 && line[21] == chain) out += line + "\n";
  return out + "END\n";
}

// ATOM records turned by a fixed rotation and shifted; with mutate > 0
// that residue becomes an alanine (side chain past CB dropped).
std::string Turned(const std::string& text, int mutate = 0) {
  const double a = 0.7, b = -1.1;
  const double R[3][3] = {{std::cos(a), -std::sin(a), 0},
                          {std::sin(a) * std::cos(b), std::cos(a) * std::cos(b), -std::sin(b)},
                          {std::sin(a) * std::sin(b), std::cos(a) * std::sin(b), std::cos(b)}};
  const double t[3] = {12.5, -7.25, 30.0};
  std::string out;
  for (std::string line : Lines(text)) {
    if (line.compare(0, 6, "ATOM  ") != 0 || line.size() < 54) continue;
    const double x[3] = {std::stod(line.substr(30, 8)), std::stod(line.substr(38, 8)),
                         std::stod(line.substr(46, 8))};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%8.3f%8.3f%8.3f", R[0][0] * x[0] + R[0][1] * x[1] + R[0][2] * x[2] + t[0],
                  R[1][0] * x[0] + R[1][1] * x[1] + R[1][2] * x[2] + t[1],
                  R[2][0] * x[0] + R[2][1] * x[1] + R[2][2] * x[2] + t[2]);
    line.replace(30, 24, buf);
    if (mutate > 0 && std::stoi(line.substr(22, 4)) == mutate) {
      const std::string name = Trim(line.substr(12, 4));
      if (name != "N" && name != "CA" && name != "C" && name != "O" && name != "CB") continue;
      line.replace(17, 3, "ALA");
    }
    out += line + "\n";
  }
  return out + "END\n";
}

struct Pair {
  std::string label, target, reference;
  bool one_mutation;  // a single mutation at least 10 aligned pairs from either end
};

std::vector<Pair> MakePairs(const TempDir& dir) {
  const std::string hpv = ReadFile(DataPath("1hpv.pdb")), ubi = ReadFile(DataPath("pdb1ubi.pdb"));
  return {
      {"examples", Example("target.pdb"), Example("reference.pdb"), true},
      {"1hpv B on A", dir.Write("hpv_b.pdb", ChainOf(hpv, 'B')), dir.Write("hpv_a.pdb", ChainOf(hpv, 'A')),
       false},
      {"1ubi turned", dir.Write("ubi_turned.pdb", Turned(ubi)), DataPath("pdb1ubi.pdb"), false},
      {"1ubi turned, I30A", dir.Write("ubi_i30a.pdb", Turned(ubi, 30)), DataPath("pdb1ubi.pdb"), true},
  };
}

}  // namespace

TEST(Agreement, OneEntryReadFromPdbAndFromMmcif) {
  TempDir dir;
  const std::string pdb = Example("target.pdb"), cif = DataPath("example_target.cif");
  const BatchRun r = RunBatchProgram({"-o", dir.File("out"), "--residues", dir.File("r.tsv"), "--json",
                                      dir.File("j.json"), Example("reference.pdb"), pdb, cif});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Every output line of the two targets is the same past the target's name.
  auto rest = [](const std::string& line) { return line.substr(line.find('\t')); };
  const auto summary = Lines(r.out);
  ASSERT_EQ(summary.size(), 3u);
  EXPECT_EQ(rest(summary[1]), rest(summary[2]));
  const auto residues = Lines(ReadFile(dir.File("r.tsv")));
  ASSERT_EQ(residues.size(), 1 + 2 * 99u);
  for (std::size_t i = 1; i <= 99; ++i) EXPECT_EQ(rest(residues[i]), rest(residues[i + 99])) << i;
  const std::string json = ReadFile(dir.File("j.json"));
  const std::size_t second = json.find("{\"target\":\"" + cif);
  ASSERT_NE(second, std::string::npos);
  const std::size_t first = json.find("{\"target\":\"" + pdb);
  std::string a = json.substr(first, second - first), b = json.substr(second);
  a = a.substr(a.find(','));
  b = b.substr(b.find(','));
  a.resize(a.rfind('}') + 1);
  b.resize(b.rfind('}', b.rfind(']') - 1) + 1);
  EXPECT_EQ(a, b);

  // The moved mmCIF stays mmCIF, and its atoms are where the moved PDB has
  // them, to the last decimal: both are moved from the same exact values.
  const std::string moved_cif = ReadFile(dir.File("out/example_target.cif"));
  EXPECT_EQ(moved_cif.compare(0, 12, "data_target\n"), 0);
  const quorel::Dictionary& dict = quorel_test::ShippedDictionary();
  quorel::Diagnostics d1, d2;
  const quorel::Structure from_cif = quorel::ParseMmcif(moved_cif, "moved.cif", dict, {}, d1);
  const quorel::Structure from_pdb = quorel::ReadStructure(dir.File("out/target.pdb"), dict, {}, d2);
  ASSERT_EQ(from_cif.coords.size(), from_pdb.coords.size());
  ASSERT_EQ(from_cif.coords.size(), 755u);
  for (std::size_t i = 0; i < from_cif.coords.size(); ++i)
    ASSERT_EQ(from_cif.coords[i], from_pdb.coords[i]) << i;
}

TEST(Agreement, ConsoleProgramAndAnIndependentFit) {
  TempDir dir;
  for (const Pair& p : MakePairs(dir)) {
    SCOPED_TRACE(p.label);
    const quorel_test::ProgramResult console =
        quorel_test::RunProgram(QUOREL_BINARY, {p.target, p.reference, dir.File("q.pdb")});
    ASSERT_EQ(console.status, 1) << console.out;
    EXPECT_EQ(console.out.find("Miss match"), std::string::npos);
    // Two rows, so that two threads share the work.
    const std::string name = fs::path(p.target).filename().string();
    const std::string copy = dir.Write("copy_" + name, ReadFile(p.target));
    std::string json, moved;
    for (const char* threads : {"1", "2"}) {
      const BatchRun r =
          RunBatchProgram({"--fit", "first4", "--no-aliases", "-j", threads, "-o", dir.File("o"), "--json",
                           dir.File("j.json"), p.reference, p.target, copy});
      ASSERT_EQ(r.status, 0) << r.err;
      const auto row = Fields(Lines(r.out).at(1));
      ASSERT_EQ(row[2], "ok") << r.out;
      EXPECT_EQ(row[7], ConsoleFigure(console.out, "RMSD"));
      const std::string j = ReadFile(dir.File("j.json")), m = ReadFile(dir.File("o/" + name));
      if (!json.empty()) {
        EXPECT_EQ(j, json) << "-j " << threads;
        EXPECT_EQ(m, moved) << "-j " << threads;
      }
      json = j;
      moved = m;
      fs::remove_all(dir.File("o"));
    }

    // Moved coordinates: the console program's file against the batch's.
    const auto ours = AtomsByKey(moved), theirs = AtomsByKey(ReadFile(dir.File("q.pdb")));
    std::size_t matched = 0;
    double worst = 0;
    for (const auto& [key, x] : theirs) {
      const auto it = ours.find(key);
      if (it == ours.end()) continue;
      ++matched;
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::fabs(x[k] - it->second[k]));
    }
    EXPECT_GT(matched, theirs.size() * 9 / 10);
    EXPECT_LE(worst, 0.001 + 1e-9);  // both files round to 0.001

    // The same job in double precision: pairs in order (no gaps here), the
    // first four backbone atoms of each.
    const std::vector<Res> t = ReadResidues(ReadFile(p.target)), ref = ReadResidues(ReadFile(p.reference));
    ASSERT_EQ(t.size(), ref.size());
    std::vector<P3> mt, mr;
    std::vector<std::size_t> mutated;
    for (std::size_t i = 0; i < t.size(); ++i) {
      AddBackbone(t[i], ref[i], mt, mr);
      if (t[i].name != ref[i].name) mutated.push_back(i);
    }
    const Fit global = Superpose(mt, mr);
    const std::vector<double> rmsd = JsonNumbers(json, "rmsd"), ca = JsonNumbers(json, "ca_deviation");
    // The first "rmsd" is the row's, then one per residue; the second
    // row repeats the first.
    ASSERT_EQ(rmsd.size(), 2 * (1 + t.size()));
    ASSERT_EQ(ca.size(), 2 * t.size());
    EXPECT_NEAR(rmsd[0], Rmsd(global, mt, mr), 0.001);
    for (std::size_t i = 0; i < t.size(); ++i) {
      std::vector<P3> rt, rr;
      AddBackbone(t[i], ref[i], rt, rr);
      EXPECT_NEAR(rmsd[1 + i], Rmsd(global, rt, rr), 0.001) << i;
      const P3 c = global.apply(t[i].atoms.at("CA"));
      const P3 d = ref[i].atoms.at("CA");
      EXPECT_NEAR(ca[i],
                  std::sqrt((c[0] - d[0]) * (c[0] - d[0]) + (c[1] - d[1]) * (c[1] - d[1]) +
                            (c[2] - d[2]) * (c[2] - d[2])),
                  0.001)
          << i;
    }

    const std::vector<double> local = JsonNumbers(json, "local_rmsd"),
                              window = JsonNumbers(json, "window_rmsd");
    ASSERT_EQ(local.size(), 2 * mutated.size());
    if (!p.one_mutation) continue;
    ASSERT_EQ(mutated.size(), 1u);
    const std::size_t m = mutated[0];
    ASSERT_TRUE(m >= 10 && m + 10 < t.size());
    std::vector<P3> wt, wr, pt, pr;
    for (std::size_t i = m - 10; i <= m + 10; ++i)
      if (i + 3 <= m || i >= m + 3) AddBackbone(t[i], ref[i], wt, wr);
    ASSERT_EQ(wt.size(), 16 * 4u);
    AddBackbone(t[m], ref[m], pt, pr);
    const Fit w = Superpose(wt, wr);
    EXPECT_NEAR(local[0], Rmsd(w, pt, pr), 0.001);
    EXPECT_NEAR(window[0], Rmsd(w, wt, wr), 0.001);

    // And the console program's option M prints them.
    const quorel_test::ProgramResult m_run =
        quorel_test::RunProgram(QUOREL_BINARY, {p.target, p.reference, dir.File("qm.pdb"), "M"});
    EXPECT_EQ(ConsoleFigure(m_run.out, "M-RMSD"), Fixed3(local[0])) << m_run.out;
    EXPECT_EQ(ConsoleFigure(m_run.out, "A-RMSD"), Fixed3(window[0])) << m_run.out;
  }
}

TEST(Agreement, ProgressLineOnlyOnATerminal) {
  TempDir dir;
  const std::string args = std::string(" --tsv ") + dir.File("s.tsv") + " " + Example("reference.pdb") + " " +
                           Example("target.pdb") + " " + Example("target.pdb");
  // Standard error a file: no progress line, no carriage return.
  const BatchRun file =
      RunBatchProgram({"--tsv", dir.File("s.tsv"), Example("reference.pdb"), Example("target.pdb")});
  EXPECT_EQ(file.status, 0);
  EXPECT_EQ(file.err, "");

  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) for a terminal";
  auto on_tty = [&](const std::string& extra) {
    const std::string cmd =
        "script -q -e -c '" + std::string(QUOREL_BATCH_BINARY) + extra + args + "' /dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
      EXPECT_EQ(pclose(p), 0) << out;
    }
    return out;
  };
  const std::string tty = on_tty("");
  EXPECT_NE(tty.find("2/2 targets, "), std::string::npos) << tty;
  EXPECT_NE(tty.find(" left"), std::string::npos) << tty;
  EXPECT_EQ(on_tty(" -q").find("targets, "), std::string::npos);
}
