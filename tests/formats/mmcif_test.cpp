/*
 * Checks that mmCIF text becomes the same Structure as the matching PDB file, and that input with
 * missing, malformed or competing atom tables fails with an exact message. Small CIF texts are put
 * together from kHeader or Block and go through Parse, and ErrorOf turns the Error that Parse
 * throws into its message. Larger comparisons read fixture files, with the PDB reader's result as
 * the reference. Many expected values are line numbers, so they depend on the layout of those
 * texts and fixtures.
 */
#include "formats/mmcif.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "core/pdb_reader.h"
#include "formats/read.h"
#include "support/test_support.h"

namespace quorel {
namespace {

using quorel_test::DataPath;
using quorel_test::ReadFile;

const Dictionary& Dict() { return quorel_test::ShippedDictionary(); }

// Without a diagnostics pointer the messages go to a local list that is dropped on return. The
// fixed name t.cif is the prefix that the expected error messages carry.
Structure Parse(const std::string& text, Diagnostics* diagnostics = nullptr, BuildOptions options = {}) {
  Diagnostics local;
  return ParseMmcif(text, "t.cif", Dict(), options, diagnostics ? *diagnostics : local);
}

// The message of the Error that parsing text throws ("" when none).
std::string ErrorOf(const std::string& text) {
  // Only Error is turned into text; an exception of another type leaves this function and fails
  // the calling test.
  try {
    Parse(text);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

const char* const kHeader =
    "data_t\nloop_\n_atom_site.group_PDB\n_atom_site.label_atom_id\n_atom_site.label_comp_id\n"
    "_atom_site.label_asym_id\n_atom_site.label_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
    "_atom_site.Cartn_z\n";

TEST(Mmcif, SmallFixtureModelsChainsAltlocsWatersAndLabelFallbacks) {
  Diagnostics diags;
  const Structure s = Parse(ReadFile(DataPath("mmcif_small.cif")), &diags);

  ASSERT_EQ(s.models.size(), 2u);
  EXPECT_EQ(s.models[0].serial, 1);
  EXPECT_EQ(s.models[1].serial, 2);
  // The begin and end indices form a half-open range in s.chains, which holds the chains of all
  // models one after the other. With two chains in model 1, index 2 below is the first chain of
  // model 2, and the name AB occurs twice.
  ASSERT_EQ(s.models[0].chain_end - s.models[0].chain_begin, 2u);
  EXPECT_EQ(s.chains[0].name, "AB");
  EXPECT_EQ(s.chains[1].name, "C12");  // the waters share the chain with its polymer
  EXPECT_EQ(s.chains[2].name, "AB");
  EXPECT_EQ(s.chains[2].model, 2);

  // Model 1: GLY 5, ALA 5A, GLY 1 (number from label_seq_id), two waters.
  ASSERT_EQ(s.residues.size(), 6u);
  EXPECT_EQ(s.residue_label(0), "AB:GLY5");
  // GLY 5 and ALA 5A share the number 5 and differ in the insertion code.
  EXPECT_EQ(s.residues[1].icode, 'A');
  EXPECT_EQ(s.residue_label(2), "C12:GLY1");
  EXPECT_TRUE(s.residues[3].hetero);
  EXPECT_EQ(s.residues[3].number, 101);
  EXPECT_FALSE(s.residues[2].hetero);
  EXPECT_EQ(s.residue_label(5), "AB:GLY5");

  // The first alternate location of CA is kept, with its own values.
  const std::int64_t ca = s.find_atom(1, "CA");
  // A negative index means that the residue has no such atom, so the test has to stop here before
  // indexing with it.
  ASSERT_GE(ca, 0);
  EXPECT_EQ(s.atoms[ca].altloc, 'A');
  EXPECT_FLOAT_EQ(s.atoms[ca].occupancy, 0.6f);
  EXPECT_EQ(s.coords[ca], (Vec3{6.0, 2.0, 3.0}));
  // Alanine has the five heavy atoms N, CA, C, O and CB, so the second location of CA was not
  // added as an atom of its own.
  EXPECT_EQ(s.residues[1].atom_count(), 5u);
  EXPECT_GE(s.find_atom(1, "CB"), 0);  // quoted in the file

  const std::int64_t n = s.find_atom(2, "N");
  ASSERT_GE(n, 0);
  EXPECT_EQ(s.coords[n], (Vec3{-1.5, 0.25, -7.125}));
  EXPECT_EQ(s.atoms[n].element, Name("N"));
  EXPECT_EQ(s.atoms[n].serial, 11);
  // This is the row's line in mmcif_small.cif; a line added above it there changes the number.
  EXPECT_EQ(s.atoms[n].line, 35);
  EXPECT_FLOAT_EQ(s.atoms[n].b_factor, 20.0f);
}

// Atoms and residues equal field by field; lines differ between formats.
void ExpectSameStructure(const Structure& a, const Structure& b) {
  // The loop indexes b with the count of a, so the sizes must agree first. A failed ASSERT leaves
  // only this helper, and the calling test goes on.
  ASSERT_EQ(a.atoms.size(), b.atoms.size());
  for (std::size_t i = 0; i < a.atoms.size(); ++i) {
    SCOPED_TRACE("atom " + std::to_string(i));
    EXPECT_EQ(a.coords[i], b.coords[i]);  // exactly: both the doubles nearest the text
    EXPECT_EQ(a.atoms[i].name, b.atoms[i].name);
    EXPECT_EQ(a.atoms[i].element, b.atoms[i].element);
    EXPECT_EQ(a.atoms[i].altloc, b.atoms[i].altloc);
    EXPECT_EQ(a.atoms[i].hetero, b.atoms[i].hetero);
    EXPECT_EQ(a.atoms[i].serial, b.atoms[i].serial);
    EXPECT_EQ(a.atoms[i].occupancy, b.atoms[i].occupancy);
    EXPECT_EQ(a.atoms[i].b_factor, b.atoms[i].b_factor);
  }
  ASSERT_EQ(a.residues.size(), b.residues.size());
  for (std::size_t r = 0; r < a.residues.size(); ++r) {
    SCOPED_TRACE("residue " + a.residue_label(r));
    EXPECT_EQ(a.residue_label(r), b.residue_label(r));
    EXPECT_EQ(a.residues[r].icode, b.residues[r].icode);
    EXPECT_EQ(a.residues[r].type, b.residues[r].type);
    EXPECT_EQ(a.residues[r].file_name, b.residues[r].file_name);
    EXPECT_EQ(a.residues[r].hetero, b.residues[r].hetero);
    // Equal atom ranges show that both readers put the atoms in the same order and split them into
    // residues at the same places.
    EXPECT_EQ(a.residues[r].atom_begin, b.residues[r].atom_begin);
    EXPECT_EQ(a.residues[r].atom_end, b.residues[r].atom_end);
  }
  ASSERT_EQ(a.chains.size(), b.chains.size());
  for (std::size_t c = 0; c < a.chains.size(); ++c) {
    EXPECT_EQ(a.chains[c].name, b.chains[c].name);
    EXPECT_EQ(a.chains[c].model, b.chains[c].model);
  }
  ASSERT_EQ(a.models.size(), b.models.size());
}

TEST(Mmcif, SameEntryFromPdbAndMmcifGivesEqualStructures) {
  // ubi_cut.cif was written from ubi_cut.pdb by gemmi (make_ubi_cut.py): no
  // group_PDB, no author atom or residue names, label_seq_id '.'.
  for (const bool console : {false, true}) {
    SCOPED_TRACE(console ? "console rules" : "engine rules");
    const BuildOptions options;
    const ConsoleReading reading;
    Diagnostics pdb_diags, cif_diags;
    // The console rules have a PDB function of their own, while ReadStructure takes them through
    // an optional pointer, where null selects the engine rules.
    const Structure pdb = console
                              ? ReadConsolePdb(DataPath("ubi_cut.pdb"), Dict(), reading, options, pdb_diags)
                              : ReadPdb(DataPath("ubi_cut.pdb"), Dict(), options, pdb_diags);
    const Structure cif =
        ReadStructure(DataPath("ubi_cut.cif"), Dict(), options, cif_diags, console ? &reading : nullptr);
    // Comparing the two readers would not notice if both ignored the chosen rules. The counts, 6
    // against 9 residues from the same file, show that the rules took effect.
    EXPECT_EQ(pdb.residues.size(), console ? 6u : 9u);
    ExpectSameStructure(pdb, cif);
    ASSERT_EQ(pdb_diags.size(), cif_diags.size());
    // Only the texts are compared, since file names and lines differ between the two formats.
    for (std::size_t i = 0; i < pdb_diags.size(); ++i) EXPECT_EQ(pdb_diags[i].text, cif_diags[i].text);
  }
}

TEST(Mmcif, UnmodelledAndDeclaredResiduesReadAlikeFromPdbAndMmcif) {
  // make_ubi_declared.py: residues 3, 4, 7 and 8 of 1-8 without atoms,
  // declared by REMARK 465 and SEQRES, and by _pdbx_poly_seq_scheme and
  // _entity_poly_seq (two entries at 7, the first holds).
  for (const char* name : {"ubi_declared.pdb", "ubi_declared.cif"}) {
    SCOPED_TRACE(name);
    Diagnostics diags;
    const Structure s = ReadStructure(DataPath(name), Dict(), BuildOptions(), diags);
    EXPECT_TRUE(s.lists_unmodelled);
    std::string unmodelled;
    // Each entry is written as chain, name, number, insertion code and model. In "A:ILE3 0 " the
    // blank before the 0 is the insertion code and the 0 is the model.
    for (const UnmodelledResidue& u : s.unmodelled)
      unmodelled +=
          u.chain + ":" + u.name.str() + std::to_string(u.number) + u.icode + std::to_string(u.model) + " ";
    EXPECT_EQ(unmodelled, "A:ILE3 0 A:PHE4 0 A:THR7 0 A:LEU8 0 ");
    ASSERT_EQ(s.declared.size(), 1u);
    EXPECT_EQ(s.declared[0].chain, "A");
    // The declared sequence covers all eight positions, with or without atoms, and position 7
    // appears once, as THR.
    EXPECT_EQ(s.declared[0].residues,
              (std::vector<Name>{"MET", "GLN", "ILE", "PHE", "VAL", "LYS", "THR", "LEU"}));
    // The console reading skips them.
    const ConsoleReading console;
    const Structure c = ReadStructure(DataPath(name), Dict(), BuildOptions(), diags, &console);
    EXPECT_FALSE(c.lists_unmodelled);
    EXPECT_TRUE(c.unmodelled.empty() && c.declared.empty());
  }
  EXPECT_FALSE(Parse(ReadFile(DataPath("ubi_cut.cif"))).lists_unmodelled);
}

TEST(Mmcif, DeclaredSequencesPerAuthorChainAndHeterogeneousPositions) {
  // One entity on two author chains; a position with a modelled and an
  // unmodelled alternative is modelled; tables of another data block do
  // not count.
  const std::string atoms = std::string(kHeader) + "ATOM N GLY A 1 0 0 0\n";
  // A '?' in auth_seq_num marks a residue as unmodelled. At position 2 SEP has '?' but SER has 2,
  // so the position counts as modelled, although the atom table holds no row for it. That leaves
  // ALA 3 with insertion code C on chain A and ALA 3 on chain B. Chain Z belongs to data_other and
  // adds nothing.
  const Structure s = Parse(
      atoms +
      "_entity_poly.entity_id 1\n_entity_poly.pdbx_strand_id 'A, B'\n"
      "loop_\n_entity_poly_seq.entity_id\n_entity_poly_seq.num\n_entity_poly_seq.mon_id\n"
      "1 1 GLY\n1 2 SEP\n1 2 SER\n1 3 ALA\n"
      "loop_\n_pdbx_poly_seq_scheme.pdb_strand_id\n_pdbx_poly_seq_scheme.pdb_seq_num\n"
      "_pdbx_poly_seq_scheme.mon_id\n_pdbx_poly_seq_scheme.auth_seq_num\n_pdbx_poly_seq_scheme.pdb_ins_code\n"
      "A 1 GLY 1 .\nA 2 SEP ? .\nA 2 SER 2 .\nA 3 ALA ? C\nB 3 ALA ? .\n"
      "data_other\n_pdbx_poly_seq_scheme.pdb_strand_id Z\n_pdbx_poly_seq_scheme.pdb_seq_num 9\n"
      "_pdbx_poly_seq_scheme.mon_id GLY\n_pdbx_poly_seq_scheme.auth_seq_num ?\n");
  EXPECT_TRUE(s.lists_unmodelled);
  ASSERT_EQ(s.unmodelled.size(), 2u);
  EXPECT_EQ(s.unmodelled[0].chain + s.unmodelled[0].name.str() + std::to_string(s.unmodelled[0].number) +
                s.unmodelled[0].icode,
            "AALA3C");
  EXPECT_EQ(s.unmodelled[1].chain, "B");
  // The strand list 'A, B' is split at the comma and the blank is dropped, so each chain gets its
  // own copy of the entity's sequence.
  ASSERT_EQ(s.declared.size(), 2u);
  EXPECT_EQ(s.declared[0].chain, "A");
  EXPECT_EQ(s.declared[1].chain, "B");
  // Of the two entries at position 2 the first one, SEP, is kept, which gives three residues from
  // four rows.
  EXPECT_EQ(s.declared[1].residues, (std::vector<Name>{"GLY", "SEP", "ALA"}));
}

TEST(Mmcif, PairFormTableAndAuthorFieldsWin) {
  // A table of one row may be written as name and value pairs without loop_. Every auth_ value
  // differs from its label_ partner, so picking the wrong one would show. In 1.5(2) the bracketed
  // digit is the standard uncertainty and is dropped, and the plus sign in +2 is accepted.
  const Structure s = Parse(
      "data_one\n_atom_site.group_PDB HETATM\n_atom_site.label_atom_id X\n_atom_site.auth_atom_id ZN\n"
      "_atom_site.label_comp_id ZZZ\n_atom_site.auth_comp_id ZN\n_atom_site.label_asym_id B\n"
      "_atom_site.auth_asym_id LONG\n_atom_site.label_seq_id 1\n_atom_site.auth_seq_id 301\n"
      "_atom_site.Cartn_x 1.5(2)\n_atom_site.Cartn_y -0.1\n_atom_site.Cartn_z +2\n");
  ASSERT_EQ(s.atoms.size(), 1u);
  EXPECT_EQ(s.atoms[0].name, Name("ZN"));
  EXPECT_EQ(s.residue_label(0), "LONG:ZN301");
  EXPECT_TRUE(s.atoms[0].hetero);
  EXPECT_EQ(s.coords[0], (Vec3{1.5, -0.1, 2.0}));
}

TEST(Mmcif, RowsWithoutNumberOrCoordinatesAreSkippedWithOneDiagnosticEach) {
  Diagnostics diags;
  const Structure s = Parse(std::string(kHeader) +
                                "ATOM N GLY A 1 1 2 3\nATOM CA GLY A ? 1 2 3\nATOM C GLY A . 1 2 3\n"
                                "ATOM O GLY A 1 ? 2 3\n",
                            &diags);
  EXPECT_EQ(s.atoms.size(), 1u);
  std::vector<std::string> texts;
  // Line and text are joined, so in "12 2 _atom_site rows" the 12 is the line and the 2 is the
  // count.
  for (const Diagnostic& d : diags) texts.push_back(std::to_string(d.line) + " " + d.text);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "12 2 _atom_site rows without a residue number skipped"),
            texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "14 1 _atom_site row without coordinates skipped"),
            texts.end());
}

// An _atom_site loop of one atom in block name, in kHeader's columns.
std::string Block(const std::string& name, const std::string& atom = "N") {
  return "data_" + name + std::string(kHeader).substr(6) + "ATOM " + atom + " GLY A 1 1 2 3\n";
}

TEST(Mmcif, OneStructurePerFile) {
  // A second atom table written as pairs, without loop_, has to be refused just like a second
  // loop.
  const std::string pairs =
      "_atom_site.label_atom_id CA\n_atom_site.label_seq_id 1\n_atom_site.Cartn_x 1\n"
      "_atom_site.Cartn_y 2\n_atom_site.Cartn_z 3\n";
  // Block b holds only a cell length, so the second case counts three blocks and not four. In the
  // third case the header is cut after its first line, so the added loop_ falls into the block
  // named first.
  const struct {
    std::string text;
    std::string message;
  } refused[] = {
      {Block("first") + Block("second"),
       "t.cif: 2 data blocks hold _atom_site (first, second); one structure per file"},
      {Block("a") + "data_b\n_cell.length_a 10\n" + Block("c") + Block("d"),
       "t.cif: 3 data blocks hold _atom_site (a, c, d); one structure per file"},
      {Block("first") + std::string(kHeader).substr(7) + "ATOM CA GLY A 1 1 2 3\n",
       "t.cif: data block first holds _atom_site twice; one structure per file"},
      {Block("first") + pairs, "t.cif: data block first holds _atom_site twice; one structure per file"},
  };
  for (const auto& c : refused) EXPECT_EQ(ErrorOf(c.text), c.message) << c.text;

  // Other blocks beside the one that holds _atom_site are no second structure.
  Diagnostics diags;
  const Structure s = Parse("data_meta\n_cell.length_a 10\nloop_\n_chem_comp.id\nGLY\n" +
                                Block("atoms", "CA") + "data_more\n_struct.title 'x'\n",
                            &diags);
  ASSERT_EQ(s.atoms.size(), 1u);
  EXPECT_EQ(s.atoms[0].name, Name("CA"));
  // Five lines come before the block, which puts its data_ line on 6 and its atom row on 16.
  EXPECT_EQ(s.atoms[0].line, 16);
}

// CIF 2.0 is UTF-8: such bytes are characters of the value they stand in,
// quoted or not, and a byte-order mark before the text is skipped.
TEST(Mmcif, Utf8ValuesAndByteOrderMark) {
  const std::string text = Block("\xC3\xA9t\xC3\xA9", "C\xCE\xB1");
  const Structure s = Parse(text);
  ASSERT_EQ(s.atoms.size(), 1u);
  EXPECT_EQ(s.atoms[0].name, Name("C\xCE\xB1"));

  const std::string bom = "\xEF\xBB\xBF";
  Diagnostics diags;
  // The mark is tried here through ParseStructure, which has to detect the format first, and below
  // through ParseMmcif directly, so both ways in must skip it.
  const Structure b = ParseStructure(bom + text, "t.cif", Dict(), {}, diags);
  ASSERT_EQ(b.atoms.size(), 1u);
  EXPECT_EQ(b.atoms[0].line, 11);  // lines counted as without the mark
  EXPECT_EQ(ErrorOf(bom + std::string(kHeader) + "ATOM N GLY A 1 1 \xC3\xA9 3\n"),
            "t.cif:11: Cartn_y value '\xC3\xA9' is not a number");
}

TEST(Mmcif, BadInputGivesErrorsNamingFileLineAndCause) {
  const std::string h = kHeader;
  // The line named depends on the fault. A bad number gives the line of its row, 11. A short loop
  // gives the line of loop_, 2, because 8 + 7 = 15 values do not fill rows of 8 columns. Without
  // any _atom_site item there is no line to name, so the message gives the file alone.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"data_t\nloop_\n_atom_site.label_atom_id\n_atom_site.Cartn_x\n_atom_site.Cartn_z\nN 1 2\n",
       "t.cif:2: missing column _atom_site.Cartn_y"},
      {"data_t\n_cell.length_a 10\n", "t.cif: no _atom_site table: missing column _atom_site.Cartn_x"},
      {h + "ATOM N GLY A 1 1 2 3\nATOM CA GLY A 1 1 2\n",
       "t.cif:2: _atom_site loop cut short: 15 values for 8 columns"},
      {h + "ATOM N GLY A 1 1.0 2x 3\n", "t.cif:11: Cartn_y value '2x' is not a number"},
      {h + "ATOM 'N GLY A 1 1 2 3\n", "t.cif:11: CIF syntax: unterminated 'string'"},
      {"ATOM      1  N   MET A   1      27.343  24.294   2.683\n",
       "t.cif:1: CIF syntax: expected block header (data_)"},
      {"data_t\n_atom_site.Cartn_x\n", "t.cif:2: CIF syntax: _atom_site.Cartn_x without a value"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.text), c.message) << c.text;
}

}  // namespace
}  // namespace quorel
