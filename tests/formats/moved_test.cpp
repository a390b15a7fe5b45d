#include "formats/moved.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "core/compare.h"
#include "core/error.h"
#include "core/pdb_reader.h"
#include "formats/mmcif.h"
#include "support/test_support.h"

namespace quorel {
namespace {

using quorel_test::DataPath;
using quorel_test::ReadFile;

// 90 degrees about z, then a shift: (x, y, z) -> (-y + 1, x - 2, z + 0.5).
Transform QuarterTurn() {
  Transform m;
  m.R.m[0][0] = 0;
  m.R.m[0][1] = -1;
  m.R.m[1][0] = 1;
  m.R.m[1][1] = 0;
  m.t = {1.0, -2.0, 0.5};
  return m;
}

std::string Moved(const std::string& x, const std::string& y, const std::string& z) {
  char buf[32];
  const Transform m = QuarterTurn();
  std::snprintf(buf, sizeof buf, "%8.3f%8.3f%8.3f", -std::stod(y) + m.t.x, std::stod(x) + m.t.y,
                std::stod(z) + m.t.z);
  return buf;
}

// Lines split with their line ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos)
      end = text.size();
    else
      end += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

// The atoms a reader takes from the ATOM and HETATM records of a PDB
// text with three numbers in columns 31-54, by line, without a dictionary.
Structure AsRead(const std::string& text) {
  Structure s;
  const std::vector<std::string> lines = Lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string l = lines[i];
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    if (i == 0 && l.compare(0, 3, "\xEF\xBB\xBF") == 0) l.erase(0, 3);
    if (l.size() < 54 || (l.compare(0, 6, "ATOM  ") != 0 && l.compare(0, 6, "HETATM") != 0)) continue;
    Vec3 x;
    try {
      for (int c = 0; c < 3; ++c) x[c] = std::stod(l.substr(30 + 8 * static_cast<std::size_t>(c), 8));
    } catch (const std::exception&) {
      continue;
    }
    Atom a;
    a.line = static_cast<std::int64_t>(i) + 1;
    s.atoms.push_back(a);
    s.coords.push_back(x);
  }
  return s;
}

const char* const kPdb =
    "REMARK   1 KEEP   1.000   2.000   3.000 AS IT IS\r\n"
    "ATOM      1  N  ATHR A   1      16.885  14.078   3.427  0.50  4.48           N  \r\n"
    "ANISOU    1  N  ATHR A   1      434    531    735    201    133    -28       N  \r\n"
    "HETATM    2  O   HOH A   2      -1.000 999.999  -0.500\n"
    "ATOM      3  C   THR A   1      16.885  14.078\r"
    "ATOM      4  C   THR A   1      bad     14.078   3.427  1.00\n"
    "END";

TEST(MoveText, IdentityKeepsEveryByte) {
  const Transform identity;
  EXPECT_EQ(MoveText(kPdb, Format::kPdb, identity), kPdb);
  for (const char* name : {"ubi_cut.pdb", "pdb1ejg.pdb"}) {
    const std::string text = ReadFile(DataPath(name));
    EXPECT_EQ(MoveText(text, Format::kPdb, identity), text) << name;
  }
  for (const char* name : {"ubi_cut.cif", "mmcif_small.cif"}) {
    const std::string text = ReadFile(DataPath(name));
    EXPECT_EQ(MoveText(text, Format::kMmcif, identity), text) << name;
  }
}

TEST(MoveText, PdbMovesCoordinatesAndAnisouAndKeepsEveryOtherByte) {
  const std::vector<std::string> before = Lines(kPdb);
  const std::vector<std::string> after = Lines(MoveText(kPdb, Format::kPdb, QuarterTurn()));
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[0], before[0]);
  for (std::size_t i : {1u, 3u}) {
    SCOPED_TRACE(before[i]);
    EXPECT_EQ(after[i].substr(0, 30), before[i].substr(0, 30));
    EXPECT_EQ(after[i].substr(54), before[i].substr(54));
    EXPECT_EQ(after[i].substr(30, 24),
              Moved(before[i].substr(30, 8), before[i].substr(38, 8), before[i].substr(46, 8)));
  }
  // A quarter turn about z swaps U11 and U22, negates U12, and takes
  // U13, U23 to -U23, U13.
  EXPECT_EQ(after[2], "ANISOU    1  N  ATHR A   1      531    434    735   -201     28    133       N  \r\n");
  // Too short, or not numbers: as they were.
  EXPECT_EQ(after[4], before[4]);
  EXPECT_EQ(after[5], before[5]);
  EXPECT_EQ(after[6], "END");
}

// Every atom the PDB reader takes is moved, from the value it reads: a
// coordinate field of digits, points, signs and exponents is read by
// strtod ("15.22." is 15.22, "1+744" is 1), and a byte-order mark before
// the first record does not hide it.
TEST(MoveText, PdbMovesEveryAtomTheReaderTakes) {
  const std::string text =
      "\xEF\xBB\xBF"
      "ATOM      1  N   GLY A   1      27.343  24.294   2.683  1.00 14.70           N  \n"
      "ATOM      2  CA  GLY A   1      19.341  27.331  15.22.  1.00 29.67           C  \n"
      "ATOM      3  C   GLY A   1      25.742  32.568   1+744  1.00 15.80           C  \n"
      "ATOM      4  O   GLY A   1        1e1   2.5e0     -.5  1.00 15.80           O  \n"
      "ATOM      5  CB  GLY A   1      25.742  32.568   1.5 3  1.00 15.80           C  \n";
  const Dictionary& dict = quorel_test::ShippedDictionary();
  Diagnostics d1, d2;
  const Transform m = QuarterTurn();
  const std::string moved = MoveText(text, Format::kPdb, m);
  const Structure a = ParsePdb(text, "a.pdb", dict, {}, d1);
  const Structure b = ParsePdb(moved, "b.pdb", dict, {}, d2);
  ASSERT_EQ(a.coords.size(), 4u);
  ASSERT_EQ(b.coords.size(), a.coords.size());
  for (std::size_t i = 0; i < a.coords.size(); ++i)
    EXPECT_LT(distance(m.apply(a.coords[i]), b.coords[i]), 0.001) << i;
  EXPECT_EQ(moved.substr(0, 3), "\xEF\xBB\xBF");
  // The field the reader skips (a blank inside) stays as it was.
  EXPECT_EQ(Lines(moved).back(), Lines(text).back());
}

// Moved coordinates are the "%8.3f" text of the moved value, exact ties
// (x.xxx5 in binary) rounded to even and small negatives as -0.000.
TEST(MoveText, PdbCoordinatesAsPrintfWritesThem) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  const char* const ties[] = {"  0.0625", " -0.0625", "  1.0625", " -3.1875", "  0.1875",
                              " -0.0004", "  0.0000", "  9.9995", "-99.9995"};
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    char xyz[40];
    if (i < 9) {
      std::snprintf(xyz, sizeof xyz, "%s%s%s", ties[i], ties[(i + 3) % 9], ties[(i + 6) % 9]);
    } else {
      // Up to 100 either way, and up to 9990 (the widest positive values).
      auto draw = [&] { return i % 4 == 3 ? 9990 * std::fabs(u(rng)) : u(rng) * std::pow(10.0, i % 3); };
      const double a = draw(), b = draw(), c = draw();
      std::snprintf(xyz, sizeof xyz, "%8.3f%8.3f%8.3f", a, b, c);
    }
    text += "ATOM  " + std::string(24, ' ') + xyz + "  1.00  0.00           C\n";
  }
  for (const bool shift : {false, true}) {
    Transform m;
    if (shift) m.t = {0.25, -0.5, 0.0625};  // binary fractions: ties stay ties
    const std::string moved = MoveText(text, Format::kPdb, m);
    // The atoms' coordinates as read give the same text.
    const Structure read = AsRead(text);
    ASSERT_EQ(read.atoms.size(), 3000u);
    ASSERT_EQ(MoveText(text, Format::kPdb, m, "", &read), moved);
    const std::vector<std::string> before = Lines(text), after = Lines(moved);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
      Vec3 x;
      for (int c = 0; c < 3; ++c) x[c] = std::stod(before[i].substr(30 + 8 * c, 8));
      const Vec3 y = m.apply(x);
      char want[40];
      std::snprintf(want, sizeof want, "%8.3f%8.3f%8.3f", y.x, y.y, y.z);
      ASSERT_EQ(after[i].substr(30, 24), want) << before[i];
    }
  }
}

// Decimal halves (0.0005 and the like) are not doubles: the double nearest
// lies above or below, and printf rounds that value, not the decimal.
TEST(MoveText, PdbCoordinatesNearDecimalHalvesAsPrintfWritesThem) {
  const std::string atom =
      "ATOM  " + std::string(24, ' ') + "   0.000   0.000   0.000  1.00  0.00           C\n";
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> k(0, 9999999);
  const Structure read = AsRead(atom);
  for (int i = 0; i < 20000; ++i) {
    const int n = i < 20 ? i : k(rng);
    Transform m;
    // Up to 9999.9995 and down to -999.9995, the widest values that fit.
    m.t = {(n % 9999999 + 0.5) / 1000.0, -(n % 999999 + 0.5) / 1000.0, (n % 1000 + 0.5) / 1000.0};
    char want[40];
    std::snprintf(want, sizeof want, "%8.3f%8.3f%8.3f", m.t.x, m.t.y, m.t.z);
    ASSERT_EQ(MoveText(atom, Format::kPdb, m).substr(30, 24), want) << n;
    ASSERT_EQ(MoveText(atom, Format::kPdb, m, "", &read).substr(30, 24), want) << n;
  }
}

// Coordinates taken from the structure read of the text give the bytes of
// reading them again, also where records are skipped, hold other
// conformers or lie in other models.
TEST(MoveText, CoordinatesFromTheReadStructureGiveTheSameText) {
  const Dictionary& dictionary = quorel_test::ShippedDictionary();
  Transform m = QuarterTurn();
  m.R.m[2][2] = 1;
  for (const char* name : {"1hpv.pdb", "pdb3o21.pdb", "helix_amber.pdb", "odd02.pdb"}) {
    const std::string text = ReadFile(DataPath(name)) + "\r\n" + kPdb;
    Diagnostics diags;
    const Structure read = ParsePdb(text, name, dictionary, BuildOptions{}, diags);
    ASSERT_GT(read.atoms.size(), 0u) << name;
    const std::string moved = MoveText(text, Format::kPdb, m, name);
    EXPECT_EQ(MoveText(text, Format::kPdb, m, name, &read), moved) << name;
    // Moved where it stands, the text given up gives the same bytes.
    EXPECT_EQ(MoveOwnText(std::string(text), Format::kPdb, m, name, &read), moved) << name;
  }
}

// Lines of LF alone are split as CR LF lines are, whatever their sizes:
// a line the size of the one before with a line feed inside, empty and
// short lines, a last line without a line feed, a byte-order mark.
TEST(MoveText, LineFeedLinesSplitAsCarriageReturnLines) {
  const std::string atom = "ATOM      1  N   THR A   1      16.885  14.078   3.427  1.00  4.48           N  ";
  const std::string lines[] = {atom,                                            // 80
                               atom.substr(0, 78),                              // 78
                               atom.substr(0, 40) + "\n" + atom.substr(0, 37),  // 78 with a feed inside
                               atom.substr(0, 78),
                               atom.substr(0, 10) + "\n" + atom.substr(0, 67),  // a feed in the first 16
                               atom.substr(0, 54),
                               atom.substr(0, 53),  // the shortest moved, one short
                               "",
                               "TER",
                               "",
                               atom.substr(0, 20) + "\n" + atom.substr(0, 33),
                               "HETATM" + atom.substr(6, 74),
                               atom};
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  Transform m = QuarterTurn();
  m.t = {0.3, -0.7, 1.1};
  const auto crlf = [](std::string t) {
    std::string out;
    for (const char c : t) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  const auto lf = [](std::string t) {
    t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
    return t;
  };
  for (const std::string& variant : {text, text.substr(0, text.size() - 1), "\xEF\xBB\xBF" + text}) {
    const Structure read = AsRead(variant);
    ASSERT_EQ(read.atoms.size(), 7u);
    const std::string moved = MoveText(variant, Format::kPdb, m, "", &read);
    EXPECT_EQ(moved, lf(MoveText(crlf(variant), Format::kPdb, m, "", &read)));
    EXPECT_EQ(moved, MoveText(variant, Format::kPdb, m));
    EXPECT_EQ(Lines(moved).size(), Lines(variant).size());
    EXPECT_NE(moved.substr(0, 100), variant.substr(0, 100));
  }
}

// PDB text with every coordinate shifted by whole Å, added on the
// thousandths so that no rounding enters.
std::string ShiftedPdb(const std::string& text, long shift) {
  std::string out;
  for (std::string line : Lines(text)) {
    if (line.rfind("ATOM  ", 0) == 0 || line.rfind("HETATM", 0) == 0)
      for (int c = 0; c < 3; ++c) {
        const long thousandths = std::lround(std::stod(line.substr(30 + 8 * c, 8)) * 1000) + shift * 1000;
        char field[16];
        std::snprintf(field, sizeof field, "%8.3f", static_cast<double>(thousandths) / 1000);
        line.replace(30 + 8 * c, 8, field);
      }
    out += line;
  }
  return out;
}

// A copy shifted far from the origin superposes on the original at RMSD 0,
// and its moved file gives back the original's coordinates: the readers
// keep each decimal as written (a float near 1e5 is off by up to 0.004).
TEST(ExactCoordinates, FarShiftedCopyFitsAtZeroAndMovesBackOntoTheOriginal) {
  const Dictionary& dictionary = quorel_test::ShippedDictionary();
  struct Case {
    const char* label;
    std::string target, reference;
    Format format;
  };
  const std::string pdb = ReadFile(DataPath("ubi_cut.pdb"));
  const Case cases[] = {
      // As far as PDB's columns reach.
      {"PDB +9000", ShiftedPdb(pdb, 9000), pdb, Format::kPdb},
      {"mmCIF +100000", ReadFile(DataPath("ubi_cut_far.cif")), ReadFile(DataPath("ubi_cut.cif")),
       Format::kMmcif},
  };
  const auto parse = [&](const std::string& text, Format format) {
    Diagnostics diags;
    return format == Format::kPdb ? ParsePdb(text, "x", dictionary, BuildOptions{}, diags)
                                  : ParseMmcif(text, "x", dictionary, BuildOptions{}, diags);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Structure target = parse(c.target, c.format), reference = parse(c.reference, c.format);
    ASSERT_EQ(target.coords.size(), reference.coords.size());
    const Comparison fit = Compare(target, reference, CompareOptions{});
    ASSERT_EQ(fit.status, CompareStatus::kOk);
    EXPECT_LT(fit.rmsd, 1e-9);
    const Structure back = parse(MoveText(c.target, c.format, fit.motion, "x", &target), c.format);
    ASSERT_EQ(back.coords.size(), reference.coords.size());
    for (std::size_t i = 0; i < back.coords.size(); ++i) ASSERT_EQ(back.coords[i], reference.coords[i]) << i;
  }
}

// One model alone: the other models' blocks or rows go with their line
// ends, and what names their atoms (CONECT, anisotropic rows) with them.
TEST(MoveText, OneModelAlone) {
  const std::string atom1 =
      "ATOM      1  N   ALA A   1       1.000   2.000   3.000  1.00  0.00           N\r\n";
  const std::string atom2 =
      "ATOM      2  CA  ALA A   1       2.000   2.000   3.000  1.00  0.00           C\r\n";
  const std::string atom1b =
      "ATOM      1  N   ALA A   1       1.500   2.000   3.000  1.00  0.00           N\r\n";
  const std::string head = "HEADER    TWO MODELS\r\n", conect12 = "CONECT    1    2\r\n",
                    conect1 = "CONECT    1\r\n";
  const std::string master = "MASTER        0    0    0    0    0    0    0    0    3    0    2    0\r\n";
  const std::string model1 = "MODEL        1\r\n" + atom1 + atom2 + "ENDMDL\r\n";
  const std::string model2 = "MODEL        2\r\n" + atom1b + "ENDMDL\r\n";
  const std::string pdb = head + model1 + model2 + conect12 + conect1 + master + "END\r\n";
  const std::string loop =
      "data_x\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.label_atom_id\n_atom_site.label_comp_"
      "id\n"
      "_atom_site.label_asym_id\n_atom_site.label_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
      "_atom_site.Cartn_z\n_atom_site.pdbx_PDB_model_num\n";
  const std::string row1 = "ATOM 1 N ALA A 1 1.000 2.000 3.000 1\n",
                    row2 = "ATOM 2 CA ALA A 1 2.000 2.000 3.000 1\n",
                    row3 = "ATOM 3 N ALA A 1 1.500 2.000 3.000 2\n",
                    row4 = "ATOM 4 CA ALA A 1 2.500 2.000 3.000 1\n";
  const std::string aniso =
      "#\nloop_\n_atom_site_anisotrop.id\n_atom_site_anisotrop.U[1][1]\n_atom_site_anisotrop.U[2][2]\n"
      "_atom_site_anisotrop.U[3][3]\n_atom_site_anisotrop.U[1][2]\n_atom_site_anisotrop.U[1][3]\n"
      "_atom_site_anisotrop.U[2][3]\n";
  const std::string u1 = "1 0.1000 0.1000 0.1000 0.0000 0.0000 0.0000\n";
  const std::string u3 = "3 0.2000 0.2000 0.2000 0.0000 0.0000 0.0000\n";
  const std::string cif = loop + row1 + row2 + row3 + aniso + u1 + u3 + "#\n";
  struct Case {
    const char* label;
    std::string text;
    Format format;
    std::int32_t serial;  // 0: every model
    bool whole_if_first;
    std::string want;
  };
  const Case cases[] = {
      {"PDB every model", pdb, Format::kPdb, 0, false, pdb},
      {"PDB model 2", pdb, Format::kPdb, 2, false, head + model2 + conect1 + "END\r\n"},
      {"PDB model 1", pdb, Format::kPdb, 1, false, head + model1 + conect12 + conect1 + "END\r\n"},
      {"PDB first model of a first-model comparison", pdb, Format::kPdb, 1, true, pdb},
      {"PDB model 2 of a first-model comparison", pdb, Format::kPdb, 2, true,
       head + model2 + conect1 + "END\r\n"},
      {"PDB of one model", head + model1 + master, Format::kPdb, 1, false, head + model1 + master},
      {"mmCIF model 2", cif, Format::kMmcif, 2, false, loop + row3 + aniso + u3 + "#\n"},
      {"mmCIF model 1", cif, Format::kMmcif, 1, false, loop + row1 + row2 + aniso + u1 + "#\n"},
      {"mmCIF first model of a first-model comparison", cif, Format::kMmcif, 1, true, cif},
      // The reader's model 1 is the first run of rows numbered 1.
      {"mmCIF number 1 again later", loop + row1 + row3 + row4, Format::kMmcif, 1, false, loop + row1},
      {"mmCIF rows sharing a line",
       loop + "ATOM 1 N ALA A 1 1.000 2.000 3.000 1 ATOM 3 N ALA A 1 1.500 2.000 3.000 2\n", Format::kMmcif,
       2, false, loop + "ATOM 3 N ALA A 1 1.500 2.000 3.000 2\n"},
  };
  const Dictionary& dictionary = quorel_test::ShippedDictionary();
  for (const Case& c : cases) {
    Diagnostics diags;
    const Structure read = c.format == Format::kPdb
                               ? ParsePdb(c.text, "x", dictionary, BuildOptions{}, diags)
                               : ParseMmcif(c.text, "x", dictionary, BuildOptions{}, diags);
    const Structure model = read.model(c.serial);
    const MovedModels models{c.serial != 0 ? &model : nullptr, c.whole_if_first};
    EXPECT_EQ(MoveText(c.text, c.format, Transform{}, "x", &read, models), c.want) << c.label;
    EXPECT_EQ(MoveOwnText(std::string(c.text), c.format, Transform{}, "x", &read, models), c.want) << c.label;
  }
  // The atoms kept are moved.
  Diagnostics diags;
  const Structure read = ParsePdb(pdb, "x", dictionary, BuildOptions{}, diags), second = read.model(2);
  Transform shift;
  shift.t = {1, 0, 0};
  EXPECT_EQ(MoveText(pdb, Format::kPdb, shift, "x", &read, {&second, false}),
            head + "MODEL        2\r\n" + atom1b.substr(0, 30) + "   2.500" + atom1b.substr(38) +
                "ENDMDL\r\n" + conect1 + "END\r\n");
}

TEST(MoveText, CoordinateOutsidePdbColumnsIsAnError) {
  Transform shift;
  shift.t = {0.0, 0.0, -999.0};  // line 4: z -0.5 -> -999.5 fits; line 2: 3.427 fits
  EXPECT_NO_THROW(MoveText(kPdb, Format::kPdb, shift));
  // Line 4's y 999.999 moved to 10000.000, and to 9999.9996: below 10^4,
  // but rounded up to it, the carry makes it five digits.
  for (const double y : {9000.001, 9000.0006}) {
    shift.t = {0.0, y, 0.0};
    // The same with the coordinates as read.
    for (const Structure& read : {Structure{}, AsRead(kPdb)}) {
      try {
        MoveText(kPdb, Format::kPdb, shift, "t.pdb", &read);
        ADD_FAILURE() << y;
      } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "t.pdb:4: moved coordinate 10000.000 does not fit the 8 columns of PDB coordinates");
      }
    }
  }
  Transform bad;
  bad.t.x = std::nan("");
  EXPECT_THROW(MoveText(kPdb, Format::kPdb, bad), Error);
}

TEST(MoveText, MmcifMovesCartnAndAnisotropValuesInPlace) {
  const std::string text = ReadFile(DataPath("mmcif_small.cif")) +
                           "loop_\n_atom_site_anisotrop.id\n_atom_site_anisotrop.U[1][1]\n"
                           "_atom_site_anisotrop.U[2][2]\n_atom_site_anisotrop.U[3][3]\n"
                           "_atom_site_anisotrop.U[1][2]\n_atom_site_anisotrop.U[1][3]\n"
                           "_atom_site_anisotrop.U[2][3]\n"
                           "1 0.0434 0.0531 0.0735 0.0201 0.0133 -0.0028\n";
  const Transform m = QuarterTurn();
  const std::string moved = MoveText(text, Format::kMmcif, m);

  const Dictionary& dict = quorel_test::ShippedDictionary();
  Diagnostics d1, d2;
  const Structure a = ParseMmcif(text, "a.cif", dict, {}, d1);
  const Structure b = ParseMmcif(moved, "b.cif", dict, {}, d2);
  ASSERT_EQ(a.coords.size(), b.coords.size());
  for (std::size_t i = 0; i < a.coords.size(); ++i)
    EXPECT_LT(distance(m.apply(a.coords[i]), b.coords[i]), 0.001);

  EXPECT_NE(moved.find("\n1 0.0531 0.0434 0.0735 -0.0201 0.0028 0.0133\n"), std::string::npos);
  // Outside the coordinate tokens the two texts are equal: each moved row
  // keeps its tokens before Cartn_x and after Cartn_z.
  const std::vector<std::string> before = Lines(text), after = Lines(moved);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[24].substr(0, 26), before[24].substr(0, 26));
  EXPECT_EQ(after[24], "ATOM   1  N N   . GLY A 1 ? -1.000  -1.000  3.500  1.00 10.00 5  AB  N   1\n");
  for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(after[i], before[i]);
}

// Columns in any order: Cartn_z before Cartn_x, U[1][2] before U[2][2].
TEST(MoveText, MmcifColumnsInAnyOrder) {
  const std::string text =
      "data_p\nloop_\n_atom_site.id\n_atom_site.label_atom_id\n_atom_site.label_comp_id\n"
      "_atom_site.label_asym_id\n_atom_site.label_seq_id\n_atom_site.Cartn_z\n_atom_site.Cartn_y\n"
      "_atom_site.Cartn_x\n"
      "1 N GLY A 1 3.0 2.0 1.0\n2 CA GLY A 1 3.5 2.5 1.5\n3 C GLY A 1 4.0 3.0 2.0\n4 O GLY A 1 4.5 3.5 2.5\n"
      "loop_\n_atom_site_anisotrop.id\n_atom_site_anisotrop.U[1][2]\n_atom_site_anisotrop.U[1][1]\n"
      "_atom_site_anisotrop.U[3][3]\n_atom_site_anisotrop.U[2][2]\n_atom_site_anisotrop.U[2][3]\n"
      "_atom_site_anisotrop.U[1][3]\n"
      "1 0.0201 0.0434 0.0735 0.0531 -0.0028 0.0133\n";
  const Transform m = QuarterTurn();
  const std::string moved = MoveText(text, Format::kMmcif, m);
  const Dictionary& dict = quorel_test::ShippedDictionary();
  Diagnostics d1, d2;
  const Structure a = ParseMmcif(text, "a.cif", dict, {}, d1), b = ParseMmcif(moved, "b.cif", dict, {}, d2);
  ASSERT_EQ(a.coords.size(), 4u);
  ASSERT_EQ(b.coords.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_LT(distance(m.apply(a.coords[i]), b.coords[i]), 0.001) << i;
  EXPECT_NE(moved.find("\n1 N GLY A 1 3.5 -1.0 -1.0\n"), std::string::npos) << moved;
  // A quarter turn: U12 negated, U11 and U22 swapped, U23 and U13 to U13 and -U23.
  EXPECT_NE(moved.find("\n1 -0.0201 0.0531 0.0735 0.0434 0.0133 0.0028\n"), std::string::npos) << moved;
}

// A byte-order mark and UTF-8 bytes are kept, and the values moved are
// the same tokens as without them.
TEST(MoveText, MmcifKeepsByteOrderMarkAndUtf8Bytes) {
  const std::string text = ReadFile(DataPath("mmcif_small.cif"));
  const std::string utf8 = "# \xC3\xA9\n" + text;
  const std::string bom = "\xEF\xBB\xBF";
  const std::string moved = MoveText(text, Format::kMmcif, QuarterTurn());
  EXPECT_EQ(MoveText(bom + utf8, Format::kMmcif, QuarterTurn()), bom + "# \xC3\xA9\n" + moved);
}

// Two structures in one text: no moved text at all, rather than one of
// them moved and the other left in the old frame.
TEST(MoveText, MmcifOfTwoStructuresIsRefusedWhole) {
  const std::string block = ReadFile(DataPath("mmcif_small.cif"));
  const std::size_t heading = block.find("data_small\n");
  ASSERT_NE(heading, std::string::npos);
  const std::string second = "data_second" + block.substr(heading + 10);
  std::string moved = "unset";
  try {
    moved = MoveText(block + second, Format::kMmcif, QuarterTurn(), "t.cif");
    ADD_FAILURE() << "moved";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "t.cif: 2 data blocks hold _atom_site (small, second); one structure per file");
  }
  EXPECT_EQ(moved, "unset");
}

// The anisotropic values moved are those of the block that holds the atoms.
TEST(MoveText, MmcifAnisotropOfTheAtomsBlockOnly) {
  const std::string aniso =
      "loop_\n_atom_site_anisotrop.id\n_atom_site_anisotrop.U[1][1]\n_atom_site_anisotrop.U[2][2]\n"
      "_atom_site_anisotrop.U[3][3]\n_atom_site_anisotrop.U[1][2]\n_atom_site_anisotrop.U[1][3]\n"
      "_atom_site_anisotrop.U[2][3]\n1 0.0434 0.0531 0.0735 0.0201 0.0133 -0.0028\n";
  const std::string other = "data_other\n" + aniso;
  const std::string atoms =
      "data_atoms\nloop_\n_atom_site.id\n_atom_site.label_atom_id\n_atom_site.label_comp_id\n"
      "_atom_site.label_asym_id\n_atom_site.label_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
      "_atom_site.Cartn_z\n1 N GLY A 1 1.0 2.0 3.0\n" +
      aniso;
  const std::string moved = MoveText(other + atoms, Format::kMmcif, QuarterTurn());
  EXPECT_EQ(moved.substr(0, other.size()), other);
  EXPECT_EQ(moved.substr(other.size()).find("\n1 N GLY A 1 -1.0 -1.0 3.5\n"), atoms.find("\n1 N")) << moved;
  EXPECT_NE(moved.find("\n1 0.0531 0.0434 0.0735 -0.0201 0.0028 0.0133\n", other.size()), std::string::npos)
      << moved;
}

}  // namespace
}  // namespace quorel
