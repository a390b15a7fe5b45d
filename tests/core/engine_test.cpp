// The engine's reader, builder and comparison on real structures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "core/compare.h"
#include "core/console_compare.h"
#include "core/dictionary.h"
#include "core/pdb_reader.h"
#include "support/test_support.h"

namespace quorel {
namespace {

using quorel_test::DataPath;
using quorel_test::ReadFile;

const Dictionary& Dict() { return quorel_test::ShippedDictionary(); }

Structure Parse(const std::string& text, Diagnostics* diags = nullptr) {
  Diagnostics local;
  return ParsePdb(text, "test.pdb", Dict(), BuildOptions{}, diags != nullptr ? *diags : local);
}

Structure Read(const std::string& name) {
  Diagnostics diags;
  return ReadPdb(DataPath(name), Dict(), BuildOptions{}, diags);
}

// The ATOM lines of the first n residues of a file.
std::string FirstResidues(const std::string& name, int n) {
  std::string out;
  const std::string text = ReadFile(DataPath(name));
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    const std::string line = text.substr(pos, end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    if (line.rfind("ATOM", 0) == 0 && std::stoi(line.substr(22, 4)) <= n) out += line + "\n";
  }
  return out;
}

// The points as the toolkit's coordinate set (their values are floats).
CoordSet AsCoordSet(const std::vector<Vec3>& points) {
  CoordSet out;
  for (const Vec3& p : points)
    out.push_back({static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
  return out;
}

TEST(EngineReader, ModelsStayApart) {
  const std::string ten = FirstResidues("pdb1ubi.pdb", 10);
  const Structure s = Parse("MODEL        1\n" + ten + "ENDMDL\nMODEL        2\n" + ten + "ENDMDL\n");
  ASSERT_EQ(s.models.size(), 2u);
  EXPECT_EQ(s.models[1].serial, 2);
  EXPECT_EQ(s.residues.size(), 20u);
  for (const Model& m : s.models) {
    ASSERT_EQ(m.chain_end - m.chain_begin, 1u);
    const Chain& c = s.chains[m.chain_begin];
    EXPECT_EQ(c.residue_end - c.residue_begin, 10u);
  }
  EXPECT_EQ(s.model(2).residues.size(), 10u);
}

// A serial of many digits reads as strtol reads it: LONG_MAX or LONG_MIN,
// then narrowed to 32 bits, as every in-range serial is.
TEST(EngineReader, ModelSerialPastTheRangeOfALong) {
  const std::string ten = FirstResidues("pdb1ubi.pdb", 10);
  for (const std::string digits : {"123456789012345678901234567890", "-123456789012345678901234567890",
                                   "9223372036854775807", "-9223372036854775808", "4294967297"}) {
    const Structure s = Parse("MODEL " + digits + "\n" + ten + "ENDMDL\n");
    ASSERT_EQ(s.models.size(), 1u);
    EXPECT_EQ(s.models[0].serial, static_cast<std::int32_t>(std::strtol(digits.c_str(), nullptr, 10)))
        << digits;
  }
}

TEST(EngineReader, ResidueOnlyAtLocationBIsKept) {
  const Structure s = Read("pdb1ejg.pdb");
  // Crambin's 46 residues, each with its backbone, whatever location holds it.
  EXPECT_EQ(s.known_residue_count(), 46u);
  const std::string b_only =
      "ATOM      1  N  BALA A   1      11.000  12.000  13.000  0.40 10.00           N\n"
      "ATOM      2  CA BALA A   1      12.000  12.000  13.000  0.40 10.00           C\n"
      "ATOM      3  N   GLY A   2      14.000  12.000  13.000  1.00 10.00           N\n";
  const Structure t = Parse(b_only);
  ASSERT_EQ(t.residues.size(), 2u);
  EXPECT_EQ(t.residues[0].atom_count(), 2u);
  EXPECT_EQ(t.atoms[0].altloc, 'B');
}

TEST(EngineReader, FourCharacterHydrogensAndLeftJustifiedNames) {
  const Structure odd = Read("odd02.pdb");
  std::int64_t val = -1;
  for (std::size_t r = 0; r < odd.residues.size(); ++r)
    if (odd.residues[r].name == "VAL") val = static_cast<std::int64_t>(r);
  ASSERT_GE(val, 0);
  for (const char* h : {"HG11", "HG12", "HG13", "HG21", "HG22", "HG23"})
    EXPECT_GE(odd.find_atom(static_cast<std::size_t>(val), h), 0) << h;

  Diagnostics diags;
  const Structure helix = ReadPdb(DataPath("helix_amber.pdb"), Dict(), BuildOptions{}, diags);
  ASSERT_GE(helix.known_residue_count(), 20u);
  for (const Residue& r : helix.residues) {
    if (!r.known()) continue;
    for (const char* a : {"N", "CA", "C", "O"})
      EXPECT_GE(helix.find_atom(static_cast<std::size_t>(&r - helix.residues.data()), a), 0) << a;
  }
  // ACE and NME caps: one summary line, not one warning per residue.
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].kind, DiagnosticKind::kUnknownResidues);
}

// Atoms go in dictionary order whatever the file's order; a PDB name the
// dictionary lacks takes the dictionary's (H as HN), and when the file has
// both, the first in the file takes the dictionary's place.
TEST(EngineReader, DictionaryOrderAndRenamedAtoms) {
  const auto line = [](int serial, const char* atom) {
    char buf[96];
    std::snprintf(buf, sizeof buf,
                  "ATOM  %5d  %-3s ALA A   1      %6.3f  12.000  13.000  1.00 10.00           %c\n", serial,
                  atom, serial * 1.0, atom[0]);
    return std::string(buf);
  };
  struct Case {
    std::vector<const char*> file;
    std::vector<std::string> placed;
  };
  const Case cases[] = {
      {{"CB", "O", "C", "CA", "N"}, {"N", "CA", "C", "O", "CB"}},
      {{"N", "H", "CA", "C", "O", "CB", "OXT"}, {"N", "CA", "C", "O", "CB", "HN", "OXT"}},
      {{"N", "H", "HN", "CA", "C", "O", "CB"}, {"N", "CA", "C", "O", "CB", "HN", "HN"}},
  };
  for (const Case& c : cases) {
    std::string text;
    int serial = 0;
    for (const char* atom : c.file) text += line(++serial, atom);
    const Structure s = Parse(text);
    ASSERT_EQ(s.residues.size(), 1u);
    std::vector<std::string> placed;
    for (const Atom& a : s.atoms) placed.push_back(a.name.str());
    EXPECT_EQ(placed, c.placed) << text;
  }
  // Both H and HN: the H record (serial 2) is the one in the dictionary's place.
  const Structure both = Parse(line(1, "N") + line(2, "H") + line(3, "HN"));
  ASSERT_EQ(both.atoms.size(), 3u);
  EXPECT_EQ(both.atoms[1].serial, 2);
  EXPECT_EQ(both.atoms[2].serial, 3);
  // A rename that repeats a name, under a dictionary that lists the name
  // twice: each of its places takes the next record of it in file order.
  const Dictionary twice = Dictionary::Parse("RES ALA\nN CA C O O CB\n");
  Diagnostics diags;
  const Structure repeated =
      ParsePdb(line(1, "N") + line(2, "CA") + line(3, "C") + line(4, "OT1") + line(5, "O") + line(6, "CB"),
               "t.pdb", twice, BuildOptions(), diags);
  std::vector<std::int32_t> serials;
  for (const Atom& a : repeated.atoms) serials.push_back(a.serial);
  EXPECT_EQ(serials, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
}

// Fields the reader keeps from the record before (they repeat within a
// residue) are read afresh where their columns change: the insertion code
// beside an equal number, an occupancy cut off by the line's end.
TEST(EngineReader, RepeatedColumnsReadAgainWhereTheyChange) {
  const Structure s = Parse(
      "ATOM      1  N   GLY A   1      11.000  12.000  13.000  0.50 10.00           N\n"
      "ATOM      2  CA  GLY A   1      11.000  12.000  13.000\n"
      "ATOM      3  N   GLY A   1A     11.000  12.000  13.000  0.50 10.00           N\n"
      "ATOM      4  N   GLY A   1      11.000  12.000  13.000  0.25 10.00           N\n");
  ASSERT_EQ(s.residues.size(), 3u);
  EXPECT_EQ(s.residues[1].icode, 'A');
  EXPECT_EQ(s.residues[2].icode, ' ');
  EXPECT_EQ(s.residues[2].number, 1);
  std::vector<float> occupancy;
  for (const Atom& a : s.atoms) occupancy.push_back(a.occupancy);
  EXPECT_EQ(occupancy, (std::vector<float>{0.5f, 1.0f, 0.5f, 0.25f}));
}

TEST(EngineReader, AliasesAndSelenium) {
  const std::string mse =
      "HETATM    1  N   MSE A   1      11.000  12.000  13.000  1.00 10.00           N\n"
      "HETATM    2  SE  MSE A   1      12.000  12.000  13.000  1.00 10.00          SE\n"
      "ATOM      3  N   HIE A   2      14.000  12.000  13.000  1.00 10.00           N\n";
  const Structure s = Parse(mse);
  ASSERT_EQ(s.residues.size(), 2u);
  EXPECT_EQ(s.residues[0].name, "MET");
  EXPECT_EQ(s.residues[0].file_name, "MSE");
  EXPECT_GE(s.find_atom(0, "SD"), 0);
  EXPECT_EQ(s.residues[1].name, "HSE");
  BuildOptions plain;
  plain.aliases = false;
  Diagnostics diags;
  EXPECT_FALSE(ParsePdb(mse, "t.pdb", Dict(), plain, diags).residues[0].known());
}

TEST(EngineReader, HybridResidueNumbersSegmentsAndLineEnds) {
  const std::string lines =
      "ATOM      1  N   ALA  A000      11.000  12.000  13.000  1.00 10.00      PROA N\r"
      "ATOM      2  N   ALA  A001      14.000  12.000  13.000  1.00 10.00      PROA N\r\n"
      "ATOM      3  OH2 TIP3 10630      1.000   2.000   3.000  1.00  0.00      SOLV O\n";
  const Structure s = Parse("\xEF\xBB\xBF" + lines);
  ASSERT_EQ(s.residues.size(), 3u);
  EXPECT_EQ(s.residues[0].number, 10000);
  EXPECT_EQ(s.residues[1].number, 10001);
  EXPECT_EQ(s.residues[2].number, 10630);
  EXPECT_EQ(s.chains[s.residues[0].chain].name, "PROA");
  EXPECT_EQ(s.chains[s.residues[2].chain].name, "SOLV");
}

// A text of about 130,000 records: two models of alanines with alternate
// locations and unknown residues, a ligand of 30,000 atoms that runs across
// several chunks, TER records, and LF, CR and CR LF line ends in turn.
// Short lines end after the coordinates: more records than the text's
// size suggests.
std::string ChunkedText(bool short_lines) {
  std::string text;
  char line[128];
  const char* ends[] = {"\n", "\r", "\r\n"};
  unsigned seed = 7;
  int serial = 0;
  const auto put = [&](const char* rec, const char* atom, char alt, const char* res, char chain, int number,
                       double x) {
    ++serial;
    std::snprintf(line, sizeof line, "%-6s%5d %-4s%c%-3s %c%4d    %8.3f%8.3f%8.3f  1.00 %5.2f           %c",
                  rec, serial % 100000, atom, alt, res, chain, number, x, -x / 2, x / 3,
                  (serial % 5000) / 100.0, atom[0]);
    seed = seed * 1103515245u + 12345u;
    if (short_lines) line[54] = '\0';
    text += line;
    text += ends[(seed >> 16) % 3];
  };
  const char* names[] = {"N", "CA", "C", "O", "CB", "H", "HA"};
  for (int model = 1; model <= 2; ++model) {
    text += "MODEL     " + std::to_string(model) + "\n";
    for (int r = 1; r <= 6000; ++r) {
      const char chain = r <= 3000 ? 'A' : 'B';
      const char* res = r % 97 == 0 ? "UNK" : "ALA";
      for (int a = 0; a < 7; ++a) {
        if (r % 13 == 0 && a == 4) {
          put("ATOM", names[a], 'A', res, chain, r, r + a * 0.1);
          put("ATOM", names[a], 'B', res, chain, r, r + a * 0.1 + 0.5);
        } else {
          put("ATOM", names[a], ' ', res, chain, r, r + a * 0.1);
        }
      }
      if (r == 3000) text += "TER\n";
      if (model == 1 && r == 4000)
        for (int a = 0; a < 30000; ++a) put("HETATM", "C1", ' ', "LIG", chain, 9000, a * 0.01);
    }
    text += "ENDMDL\n";
  }
  return text;
}

// Everything a read gives, as text.
std::string Describe(const Structure& s, const Diagnostics& diags) {
  std::string out;
  for (const Model& m : s.models) out += "model " + std::to_string(m.serial) + "\n";
  for (const Chain& c : s.chains) out += "chain " + c.name + " " + std::to_string(c.residue_begin) + "\n";
  for (const Residue& r : s.residues) {
    out += "res " + std::to_string(r.number) + r.name.str() + r.file_name.str() + " " +
           std::to_string(r.type) + " " + std::to_string(r.atom_begin) + "-" + std::to_string(r.atom_end) +
           (r.hetero ? " het" : "") + "\n";
  }
  char buf[160];
  for (std::size_t i = 0; i < s.atoms.size(); ++i) {
    const Atom& a = s.atoms[i];
    std::snprintf(buf, sizeof buf, "%s %s %s %c %d %lld %.3f %.3f %.3f %.2f %.2f\n", a.name.str().c_str(),
                  a.res_name.str().c_str(), a.element.str().c_str(), a.altloc, a.serial,
                  static_cast<long long>(a.line), s.coords[i].x, s.coords[i].y, s.coords[i].z, a.occupancy,
                  a.b_factor);
    out += buf;
  }
  for (const Diagnostic& d : diags) out += "diag " + std::to_string(d.line) + " " + d.text + "\n";
  return out;
}

TEST(EngineReader, EveryChunkAndThreadCountGivesTheSameStructure) {
  for (const bool short_lines : {false, true})
    for (const bool console : {false, true}) {
      const std::string text = ChunkedText(short_lines);
      // One chunk on one thread against many chunks, the residues placed by
      // several workers.
      BuildOptions options;
      options.chunks = 1;
      options.threads = 1;
      const auto parse = [&](Diagnostics& diags) {
        return console ? ParseConsolePdb(text, "t.pdb", Dict(), ConsoleReading(), options, diags)
                       : ParsePdb(text, "t.pdb", Dict(), options, diags);
      };
      Diagnostics diags;
      const std::string whole = Describe(parse(diags), diags);
      ASSERT_GT(whole.size(), 1000u);
      options.threads = 0;
      for (const std::size_t chunks : {1, 2, 3, 7, 16, 61}) {
        options.chunks = chunks;
        Diagnostics cut_diags;
        const std::string cut = Describe(parse(cut_diags), cut_diags);
        EXPECT_TRUE(cut == whole) << (console ? "console" : "engine") << " rules, " << chunks << " chunks"
                                  << (short_lines ? ", short lines" : "");
      }
    }
}

// Without the atom details (serial, occupancy, B factor) a read is the
// same structure, with those at their defaults, and the same diagnostics.
TEST(EngineReader, WithoutAtomDetailsTheSameStructure) {
  for (const bool short_lines : {false, true}) {
    const std::string text = ChunkedText(short_lines);
    Diagnostics with_diags, without_diags;
    Structure with = ParsePdb(text, "t.pdb", Dict(), BuildOptions{}, with_diags);
    BuildOptions bare;
    bare.atom_details = false;
    const Structure without = ParsePdb(text, "t.pdb", Dict(), bare, without_diags);
    std::size_t detailed = 0;
    for (Atom& a : with.atoms) {
      detailed += a.serial != 0 && (a.occupancy != 1.0f || a.b_factor != 0.0f) ? 1 : 0;
      a.serial = 0;
      a.occupancy = 1.0f;
      a.b_factor = 0.0f;
    }
    if (!short_lines) {
      EXPECT_GT(detailed, with.atoms.size() / 4);
    }
    EXPECT_EQ(Describe(without, without_diags), Describe(with, with_diags));
  }
}

TEST(EngineReader, MissingResiduesAndSequencesOfAPdbHeader) {
  // 3O21: four chains of 389 declared residues, 67 rows under REMARK 465's
  // column header. Every cut of the text
  // into chunks reads the same.
  for (const std::size_t chunks : {1, 16}) {
    BuildOptions options;
    options.chunks = chunks;
    Diagnostics diags;
    const Structure s = ReadPdb(DataPath("pdb3o21.pdb"), Dict(), options, diags);
    EXPECT_TRUE(s.lists_unmodelled);
    ASSERT_EQ(s.unmodelled.size(), 67u);
    const UnmodelledResidue& first = s.unmodelled.front();
    EXPECT_EQ(first.chain + first.name.str() + std::to_string(first.number), "AGLY1");
    EXPECT_EQ(first.model, 0);
    EXPECT_EQ(s.unmodelled.back().chain + s.unmodelled.back().name.str() +
                  std::to_string(s.unmodelled.back().number),
              "DHIS389");
    ASSERT_EQ(s.declared.size(), 4u);
    for (std::size_t c = 0; c < 4; ++c) {
      EXPECT_EQ(s.declared[c].chain, std::string(1, static_cast<char>('A' + c)));
      ASSERT_EQ(s.declared[c].residues.size(), 389u);
      EXPECT_EQ(s.declared[c].residues.front(), "GLY");
      EXPECT_EQ(s.declared[c].residues.back(), "HIS");
    }
  }
  // A file that lists none says nothing; the console reading skips them.
  const Structure plain = Read("pdb1ubi.pdb");
  EXPECT_FALSE(plain.lists_unmodelled);
  EXPECT_TRUE(plain.unmodelled.empty());
  Diagnostics diags;
  const Structure console =
      ReadConsolePdb(DataPath("pdb3o21.pdb"), Dict(), ConsoleReading(), BuildOptions(), diags);
  EXPECT_FALSE(console.lists_unmodelled);
  EXPECT_TRUE(console.unmodelled.empty() && console.declared.empty());
}

TEST(EngineReader, MissingResidueRowsWithModelsAndInsertionCodes) {
  // Rows before the column header are prose; a row that does not read as
  // one is skipped; the model column may be left out of the header.
  const Structure s = Parse(
      "REMARK 465     GLY A     1\n"
      "REMARK 465   M RES C SSSEQI\n"
      "REMARK 465   2 GLY A    12B\n"
      "REMARK 465     SEP B    -3\n"
      "REMARK 465     ALA B   x14\n"
      "REMARK 465     SER   10000\n" +
      FirstResidues("pdb1ubi.pdb", 1));
  EXPECT_TRUE(s.lists_unmodelled);
  ASSERT_EQ(s.unmodelled.size(), 3u);
  EXPECT_EQ(s.unmodelled[0].model, 2);
  EXPECT_EQ(s.unmodelled[0].number, 12);
  EXPECT_EQ(s.unmodelled[0].icode, 'B');
  EXPECT_EQ(s.unmodelled[1].name, "SEP");  // as written: the comparison maps it
  EXPECT_EQ(s.unmodelled[1].number, -3);
  EXPECT_EQ(s.unmodelled[1].model, 0);
  EXPECT_EQ(s.unmodelled[2].chain, " ");
  EXPECT_EQ(s.unmodelled[2].number, 10000);
  const Structure nmr =
      Parse("REMARK 465   MODELS 1-20\nREMARK 465     RES C SSSEQI\nREMARK 465     MET A     1\n" +
            FirstResidues("pdb1ubi.pdb", 1));
  ASSERT_EQ(nmr.unmodelled.size(), 1u);
  EXPECT_EQ(nmr.unmodelled[0].name, "MET");
  // SEQRES columns past 70 hold an old file's line numbers, not residues.
  const Structure old =
      Parse("SEQRES   1 A    2  MET GLN                                               1UBI  60\n" +
            FirstResidues("pdb1ubi.pdb", 1));
  ASSERT_EQ(old.declared.size(), 1u);
  EXPECT_EQ(old.declared[0].residues, (std::vector<Name>{"MET", "GLN"}));
}

// The names of a residue's atoms, in order, joined by blanks.
std::string AtomNames(const Structure& s, std::size_t residue) {
  std::string out;
  for (std::uint32_t a = s.residues[residue].atom_begin; a < s.residues[residue].atom_end; ++a)
    out += (out.empty() ? "" : " ") + s.atoms[a].name.str();
  return out;
}

// Whether any diagnostic's text holds part.
bool AnyDiagnostic(const Diagnostics& diags, const std::string& part) {
  for (const Diagnostic& d : diags)
    if (d.text.find(part) != std::string::npos) return true;
  return false;
}

TEST(EngineReader, ModifiedResidueReadAsItsParent) {
  // make_ubi_sep.py: residues 1-30 of 1UBI, Ser 20 as HETATM SEP with its
  // phosphate.
  Diagnostics diags;
  const Structure s = ReadPdb(DataPath("ubi_sep.pdb"), Dict(), BuildOptions(), diags);
  ASSERT_EQ(s.residues.size(), 30u);
  const Residue& sep = s.residues[19];
  EXPECT_EQ(sep.name, "SER");
  EXPECT_EQ(sep.file_name, "SEP");
  EXPECT_TRUE(sep.modified && sep.known() && sep.hetero);
  EXPECT_EQ(s.residue_label(19), "A:SEP20");
  // The parent's atoms only: the phosphate is not of SER.
  EXPECT_EQ(AtomNames(s, 19), "N CA C O CB OG");
  EXPECT_EQ(s.atoms[sep.atom_begin].res_name, "SER");
  for (std::size_t r = 0; r < s.residues.size(); ++r) EXPECT_EQ(s.residues[r].modified, r == 19) << r;
  EXPECT_FALSE(AnyDiagnostic(diags, "dictionary lacks"));
  // In the sequence and the fit: no mutation against 1UBI, every backbone
  // atom fitted.
  const Comparison c = Compare(s, Read("pdb1ubi.pdb"), CompareOptions());
  ASSERT_EQ(c.status, CompareStatus::kOk) << c.error;
  EXPECT_EQ(c.mutations.size(), 0u);
  EXPECT_EQ(c.fit_target_atoms.size(), 4u * 30u);

  // Without aliases SEP is a residue the dictionary lacks, outside the
  // sequence.
  BuildOptions plain;
  plain.aliases = false;
  Diagnostics plain_diags;
  const Structure p = ReadPdb(DataPath("ubi_sep.pdb"), Dict(), plain, plain_diags);
  EXPECT_FALSE(p.residues[19].known() || p.residues[19].modified);
  EXPECT_EQ(p.residues[19].name, "SEP");
  EXPECT_EQ(p.residues[19].atom_count(), 10u);
  EXPECT_TRUE(AnyDiagnostic(plain_diags, "(SEP)"));
}

TEST(EngineReader, ModifiedResiduesTheDictionaryHoldsAndParentsThroughAliases) {
  // HYP and NEP read as PRO and as HIS (HSD); a modified residue the
  // dictionary holds is read as it.
  const std::string text =
      "HETATM    1  N   HYP A   1      11.000  12.000  13.000  1.00 10.00           N\n"
      "HETATM    2  N   NEP A   2      14.000  12.000  13.000  1.00 10.00           N\n"
      "HETATM    3  N   CRO A   3      17.000  12.000  13.000  1.00 10.00           N\n";
  const Structure s = Parse(text);
  ASSERT_EQ(s.residues.size(), 3u);
  EXPECT_EQ(s.residues[0].name, "PRO");
  EXPECT_EQ(s.residues[1].name, "HSD");
  EXPECT_TRUE(s.residues[1].modified);
  EXPECT_FALSE(s.residues[2].known());  // a chromophore: no parent
  const Dictionary with_hyp = Dictionary::Parse("RES PRO\nN CA C O\nRES HYP\nN CA C O OD1\n");
  Diagnostics diags;
  const Structure own = ParsePdb(text, "t.pdb", with_hyp, BuildOptions(), diags);
  EXPECT_EQ(own.residues[0].name, "HYP");
  EXPECT_FALSE(own.residues[0].modified);
}

TEST(EngineReader, CharmmTerminalOxygens) {
  // 1TW7 from a CHARMM setup, its two protein segments: each ends in OT1
  // and OT2. OT1 is O; OT2 would be OXT, which the dictionary lacks.
  Diagnostics diags;
  const Structure s = ReadPdb(DataPath("pdb1tw7_charmm_protein.pdb"), Dict(), BuildOptions(), diags);
  ASSERT_EQ(s.chains.size(), 2u);
  EXPECT_EQ(s.chains[1].name, "PROB");
  const std::size_t last = s.chains[0].residue_end - 1;
  EXPECT_EQ(s.residue_label(last), "PROA:PHE99");
  const std::int64_t o = s.find_atom(last, "O");
  ASSERT_GE(o, 0);
  EXPECT_NEAR(s.coords[static_cast<std::size_t>(o)].x, 7.308, 1e-4);
  EXPECT_LT(s.find_atom(last, "OT2"), 0);
  EXPECT_LT(s.find_atom(last, "OXT"), 0);
  EXPECT_FALSE(AnyDiagnostic(diags, "lack heavy atoms"));
  const Comparison c = Compare(s, s, CompareOptions());
  ASSERT_EQ(c.status, CompareStatus::kOk) << c.error;
  EXPECT_EQ(c.fit_target_atoms.size(), 2u * 99u * 4u);
  // OT2 is not placed without OXT in the dictionary, and is OXT with it.
  const Structure oxt = Parse(
      "ATOM      1  C   GLY A   1      11.000  12.000  13.000  1.00 10.00      PROA\n"
      "ATOM      2  OT1 GLY A   1      12.000  12.000  13.000  1.00 10.00      PROA\n"
      "ATOM      3  OT2 GLY A   1      13.000  12.000  13.000  1.00 10.00      PROA\n");
  EXPECT_EQ(AtomNames(oxt, 0), "C O");
  const Dictionary with_oxt = Dictionary::Parse("RES GLY\nN CA C O OXT\n");
  Diagnostics oxt_diags;
  const Structure kept = ParsePdb(
      std::string_view("ATOM      1  OT1 GLY A   1      12.000  12.000  13.000  1.00 10.00      PROA\n"
                       "ATOM      2  OT2 GLY A   1      13.000  12.000  13.000  1.00 10.00      PROA\n"),
      "t.pdb", with_oxt, BuildOptions(), oxt_diags);
  EXPECT_EQ(AtomNames(kept, 0), "O OXT");
}

// 1EJG without its altloc-A records: residues 22 and 25 then hold a blank
// N (of PRO and of LEU) and conformers B and C of SER and of ILE.
std::string EjgWithoutLocationA() {
  std::string out;
  const std::string text = ReadFile(DataPath("pdb1ejg.pdb"));
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if ((line.rfind("ATOM", 0) == 0 || line.rfind("HETATM", 0) == 0) && line.size() > 16 && line[16] == 'A')
      continue;
    out += line + "\n";
  }
  return out;
}

TEST(EngineReader, FirstConformerMetDecidesTheResidue) {
  Diagnostics diags;
  const Structure s = Parse(EjgWithoutLocationA(), &diags);
  const auto number = [&](std::int32_t n) {
    for (std::size_t r = 0; r < s.residues.size(); ++r)
      if (s.residues[r].number == n) return r;
    return s.residues.size();
  };
  const std::size_t r22 = number(22), r25 = number(25);
  ASSERT_LT(r25, s.residues.size());
  EXPECT_EQ(s.residue_label(r22), "A:SER22");
  EXPECT_EQ(s.residues[r22].name, "SER");
  // The blank N and every heavy atom of conformer B.
  EXPECT_EQ(AtomNames(s, r22), "N CA C O CB OG HA");
  for (std::uint32_t a = s.residues[r22].atom_begin + 1; a < s.residues[r22].atom_end; ++a)
    EXPECT_EQ(s.atoms[a].altloc, 'B');
  EXPECT_EQ(s.residue_label(r25), "A:ILE25");
  EXPECT_FALSE(AnyDiagnostic(diags, "lack heavy atoms")) << (diags.empty() ? "" : diags[0].text);
  // The whole file: conformer A, PRO and LEU, named as compared.
  const Structure whole = Read("pdb1ejg.pdb");
  std::string labels;
  for (std::size_t r = 0; r < whole.residues.size(); ++r)
    if (whole.residues[r].number == 22 || whole.residues[r].number == 25)
      labels += whole.residue_label(r) + " ";
  EXPECT_EQ(labels, "A:PRO22 A:LEU25 ");
}

TEST(EngineCompare, ChainAgainstChainOfOneEntry) {
  const Structure hpv = Read("1hpv.pdb");
  CompareOptions options;
  options.chains = {{"B", "A"}};
  const Comparison c = Compare(hpv, hpv, options);
  ASSERT_EQ(c.status, CompareStatus::kOk) << c.error;
  EXPECT_EQ(c.aligned, 99u);
  EXPECT_EQ(c.mutations.size(), 0u);
  std::vector<Vec3> a, b;
  for (std::size_t i = 0; i < c.fit_target_atoms.size(); ++i) {
    a.push_back(hpv.coords[c.fit_target_atoms[i]]);
    b.push_back(hpv.coords[c.fit_reference_atoms[i]]);
  }
  EXPECT_EQ(a.size(), 4u * 99u);
  EXPECT_NEAR(c.rmsd, quorel_test::OptimalRmsd(AsCoordSet(a), AsCoordSet(b)), 1e-6);
  // Per residue: the moved CA against the reference CA.
  for (const ResiduePair& col : c.columns) {
    ASSERT_TRUE(col.aligned);
    const Vec3 x = c.motion.apply(hpv.coords[hpv.find_atom(static_cast<std::size_t>(col.target), "CA")]);
    const Vec3 y = hpv.coords[hpv.find_atom(static_cast<std::size_t>(col.reference), "CA")];
    EXPECT_NEAR(col.ca_deviation, distance(x, y), 1e-9);
  }
}

TEST(EngineCompare, ChainsPairBySequenceOrAsNamed) {
  const Structure s = Read("pdb3o21.pdb");
  const Comparison same = Compare(s, s, CompareOptions{});
  ASSERT_EQ(same.status, CompareStatus::kOk) << same.error;
  EXPECT_EQ(same.chain_pairs.size(), 4u);
  EXPECT_EQ(same.aligned, same.reference_residues);
  EXPECT_LT(same.rmsd, 1e-6);

  // A chain named that the file lacks fails the row and says what it has.
  CompareOptions named;
  named.chains = {{"Q", "A"}};
  const Comparison missing = Compare(s, s, named);
  EXPECT_EQ(missing.status, CompareStatus::kChainPairing);
  EXPECT_NE(missing.error.find("has no protein chain Q (it has A, B, C, D)"), std::string::npos)
      << missing.error;

  // A short chain against long ones reaches the identity bar (the gaps
  // its length asks for go where they match best), but covers little of
  // the reference chain.
  const Structure hpv = Read("1hpv.pdb");
  CompareOptions covered;
  covered.min_coverage = 0.5;
  const Comparison c = Compare(hpv, s, covered);
  EXPECT_EQ(c.status, CompareStatus::kLowCoverage);
  EXPECT_EQ(c.chain_pairs.size(), 2u);
  EXPECT_LT(c.coverage(), 0.5);
  EXPECT_NE(c.error.find("(--min-coverage 0.5): "), std::string::npos) << c.error;
  EXPECT_EQ(FailureName(c.status), std::string("coverage"));
}

TEST(EngineCompare, PointMutantNotationAndLocalFit) {
  Diagnostics diags;
  const Structure t = ReadPdb(DataPath("golden/target.pdb"), Dict(), BuildOptions{}, diags);
  const Structure r = ReadPdb(DataPath("golden/reference.pdb"), Dict(), BuildOptions{}, diags);
  CompareOptions options;
  options.chains = {{"B", "A"}};
  const Comparison c = Compare(t, r, options);
  ASSERT_EQ(c.status, CompareStatus::kOk) << c.error;
  ASSERT_EQ(c.mutations.size(), 1u);
  EXPECT_EQ(c.mutations[0].notation, "A:I50A");
  EXPECT_EQ(c.mutations[0].window_pairs, 16);
  EXPECT_FALSE(c.mutations[0].window_shifted);
  EXPECT_TRUE(std::isfinite(c.mutations[0].local_rmsd));
}

// Without the per-residue figures every rule fits the same atoms to the
// same bits (the backbone rules then look their names up alone), and the
// figures are left unset.
TEST(EngineCompare, WithoutResidueFiguresTheSameFit) {
  Diagnostics diags;
  const Structure t = ReadPdb(DataPath("golden/target.pdb"), Dict(), BuildOptions{}, diags);
  const Structure r = ReadPdb(DataPath("golden/reference.pdb"), Dict(), BuildOptions{}, diags);
  for (const FitAtoms rule : {FitAtoms::kBackbone, FitAtoms::kCA, FitAtoms::kHeavy, FitAtoms::kFirstFour}) {
    CompareOptions options;
    options.chains = {{"B", "A"}};
    options.fit = rule;
    const Comparison with = Compare(t, r, options);
    options.residue_figures = false;
    const Comparison without = Compare(t, r, options);
    ASSERT_EQ(with.status, CompareStatus::kOk) << with.error;
    EXPECT_EQ(without.fit_target_atoms, with.fit_target_atoms);
    EXPECT_EQ(without.fit_reference_atoms, with.fit_reference_atoms);
    EXPECT_EQ(std::memcmp(&without.motion, &with.motion, sizeof with.motion), 0);
    EXPECT_EQ(std::memcmp(&without.rmsd, &with.rmsd, sizeof with.rmsd), 0);
    ASSERT_EQ(without.mutations.size(), 1u);
    EXPECT_EQ(std::memcmp(&without.mutations[0].local_rmsd, &with.mutations[0].local_rmsd, sizeof(double)),
              0);
    for (const ResiduePair& p : without.columns) EXPECT_TRUE(std::isnan(p.rmsd) && std::isnan(p.heavy_rmsd));
  }
}

// Many comparisons against one shared reference on 8 threads give what
// serial calls give.
TEST(EngineCompare, ThreadsAgreeWithSerialCalls) {
  const Structure r = Read("1hpv.pdb");
  std::vector<Structure> targets = {Read("1hpv.pdb"), Read("1hpv.pdb")};
  CompareOptions options;
  options.chains = {{"B", "A"}, {"A", "B"}};
  const Comparison serial = Compare(targets[0], r, options);
  std::vector<Comparison> results(16);
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k)
    threads.emplace_back([&, k] {
      for (int i = k; i < 16; i += 8)
        results[static_cast<std::size_t>(i)] = Compare(targets[static_cast<std::size_t>(i % 2)], r, options);
    });
  for (std::thread& th : threads) th.join();
  for (const Comparison& c : results) {
    EXPECT_EQ(std::memcmp(&c.motion, &serial.motion, sizeof c.motion), 0);
    EXPECT_EQ(c.rmsd, serial.rmsd);
    ASSERT_EQ(c.columns.size(), serial.columns.size());
    for (std::size_t i = 0; i < c.columns.size(); ++i) {
      EXPECT_EQ(std::memcmp(&c.columns[i].heavy_rmsd, &serial.columns[i].heavy_rmsd, sizeof(double)), 0);
    }
    ASSERT_EQ(c.mutations.size(), serial.mutations.size());
  }
}

// A structure large enough that the console comparison takes its sequence
// and fit atoms in parts on several threads: the parts join in order, and
// pairs that stop at differing names (a target residue without its CA)
// are reported in residue order.
TEST(EngineCompare, ConsoleFitAtomsOfALargeStructureInOrder) {
  // The numbers run to 9999 and start again: residues 5000, 10000, 15000
  // and 20000 (numbered 5000, 0, 5000, 0) lack their CA in the target.
  const std::string ref = quorel_test::AlanineChain(24000, 0.0);
  std::string target;
  std::istringstream lines(ref);
  for (std::string line; std::getline(lines, line);)
    if (line.compare(12, 4, " CA ") != 0 || std::atoi(line.substr(22, 4).c_str()) % 5000 != 0)
      target += line + "\n";
  Diagnostics diags;
  const Structure t = ParseConsolePdb(target, "t.pdb", Dict(), ConsoleReading(), BuildOptions(), diags);
  const Structure r = ParseConsolePdb(ref, "r.pdb", Dict(), ConsoleReading(), BuildOptions(), diags);
  ASSERT_EQ(t.residues.size(), 24000u);
  ConsoleOptions options;
  options.keep_moved = false;
  const ConsoleComparison c = CompareConsole(t, r, options);
  ASSERT_EQ(c.status, ConsoleStatus::kOk) << c.error;
  EXPECT_EQ(c.alignment.target_sequence, std::string(24000, 'A'));
  // Four atoms a pair, one for the four pairs without CA.
  ASSERT_EQ(c.fit_target_atoms.size(), 4u * 24000 - 3 * 4);
  for (std::size_t i = 1; i < c.fit_target_atoms.size(); ++i) {
    ASSERT_LT(c.fit_target_atoms[i - 1], c.fit_target_atoms[i]) << i;
    ASSERT_LT(c.fit_reference_atoms[i - 1], c.fit_reference_atoms[i]) << i;
  }
  std::string mismatches;
  for (const Diagnostic& d : c.diagnostics)
    if (d.kind == DiagnosticKind::kNameMismatch) mismatches += d.text + "\n";
  EXPECT_EQ(mismatches,
            "Miss match ALA5000 C <> ALA5000 CA\nMiss match ALA0 C <> ALA0 CA\n"
            "Miss match ALA5000 C <> ALA5000 CA\nMiss match ALA0 C <> ALA0 CA\n");
  EXPECT_FALSE(c.rmsd_na);
  EXPECT_LT(c.rmsd, 1e-3f);
}

// Option M: the fit takes the aligned pairs 3 to 10 places either side of
// the first mutation, the target moved by the row form; a mutation within
// 10 pairs of an end leaves nothing to fit.
TEST(ConsoleCompare, OptionMWindowAroundTheFirstMutation) {
  Diagnostics diags;
  const Structure t =
      ReadConsolePdb(DataPath("golden/target.pdb"), Dict(), ConsoleReading(), BuildOptions(), diags);
  const Structure r =
      ReadConsolePdb(DataPath("golden/reference.pdb"), Dict(), ConsoleReading(), BuildOptions(), diags);
  ConsoleOptions options;
  options.window = true;
  const ConsoleComparison c = CompareConsole(t, r, options);
  ASSERT_EQ(c.status, ConsoleStatus::kOk) << c.error;
  ASSERT_EQ(c.mutations.size(), 1u);
  EXPECT_EQ(c.fit_residues, 16u);
  const std::size_t k = c.mutations[0].column;  // no gaps: column k is aligned pair k
  std::vector<std::size_t> fitted;
  for (std::size_t i = 0; i < c.columns.size(); ++i)
    if (c.columns[i].fit_atoms > 0) fitted.push_back(i);
  std::vector<std::size_t> expected;
  for (std::size_t i = k - 10; i <= k + 10; ++i)
    if (i + 2 < k || i > k + 2) expected.push_back(i);
  EXPECT_EQ(fitted, expected);
  EXPECT_EQ(c.fit_target_atoms.size(), 4u * 16);
  ASSERT_EQ(c.moved.size(), t.coords.size());
  for (std::size_t i = 0; i < t.coords.size(); ++i) {
    const Vec3 m = ConsoleMoved(t.coords[i], c.motion.R, c.motion.t);
    ASSERT_EQ(std::memcmp(&m, &c.moved[i], sizeof m), 0) << i;
  }
  EXPECT_FALSE(c.mutated_rmsd_na);
  EXPECT_GT(c.mutated_rmsd, c.rmsd);

  // Without option M every aligned pair is fitted.
  const ConsoleComparison all = CompareConsole(t, r, ConsoleOptions{});
  ASSERT_EQ(all.status, ConsoleStatus::kOk) << all.error;
  EXPECT_EQ(all.fit_residues, all.aligned);

  // The target cut after residue 55: the mutation at 50 is near its end.
  std::string cut;
  std::istringstream lines(quorel_test::ReadFile(DataPath("golden/target.pdb")));
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, 4, "ATOM") == 0 && std::atoi(line.substr(22, 4).c_str()) <= 55) cut += line + "\n";
  const Structure short_target =
      ParseConsolePdb(cut, "t.pdb", Dict(), ConsoleReading(), BuildOptions(), diags);
  const ConsoleComparison near_end = CompareConsole(short_target, r, options);
  EXPECT_EQ(near_end.status, ConsoleStatus::kTooNearEnd);
  EXPECT_EQ(near_end.fit_residues, 0u);
  EXPECT_TRUE(near_end.fit_target_atoms.empty());
}

}  // namespace
}  // namespace quorel
