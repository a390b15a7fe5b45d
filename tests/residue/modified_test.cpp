#include "residue/modified.h"

#include <gtest/gtest.h>

#include <string>

#include "residue/codes.h"

namespace {

// The table as documented in docs/batch.md; a new gemmi with more or other
// residues changes it here first.
constexpr const char* kTable =
    "0AF:TRP 0TD:ASP AGM:ARG ALY:LYS B3E:GLU BFD:ASP BMT:THR CAF:CYS CAS:CYS CGU:GLU CIR:ARG CME:CYS "
    "CSD:CYS CSH:SER CSO:CYS CSS:CYS CSX:CYS CXM:MET DHA:SER FGA:GLU FME:MET FVA:VAL GL3:GLY HIC:HIS "
    "HYP:PRO IAS:ASP KCX:LYS KPI:LYS LLP:LYS M3L:LYS MEA:PHE MEN:ASN MEQ:GLN MHO:MET MHS:HIS MK8:LEU "
    "MLE:LEU MLY:LYS MLZ:LYS MVA:VAL NEP:HIS NLE:LEU OAS:SER OCS:CYS OMY:TYR PCA:GLU PHD:ASP PHI:PHE "
    "PHL:PHE PTR:TYR SAC:SER SAR:GLY SCH:CYS SCY:CYS SEP:SER SMC:CYS SME:MET SNC:CYS SNN:ASN TOX:TRP "
    "TPO:THR TPQ:TYR TRQ:TRP TYS:TYR YCM:CYS";

}  // namespace

TEST(ModifiedResidues, TheWholeTable) {
  std::string table;
  for (const auto& [name, parent] : quorel::ModifiedResidues())
    table += (table.empty() ? "" : " ") + std::string(name) + ":" + std::string(parent);
  EXPECT_EQ(table, kTable);
}

TEST(ModifiedResidues, ParentsAndNamesWithout) {
  EXPECT_EQ(quorel::ParentOfModified("SEP"), "SER");
  EXPECT_EQ(quorel::ParentOfModified("0AF"), "TRP");  // the first of the table
  EXPECT_EQ(quorel::ParentOfModified("YCM"), "CYS");  // the last
  // Chromophores, residues whose letter names no parent, MSE (an alias),
  // D-amino acids, standard residues, and near misses.
  for (const char* name : {"CRO", "CR2", "GYS", "NRQ", "ORN", "ABA", "AIB", "MAA", "ALC", "MDO", "MSE", "DAL",
                           "SER", "HOH", "", "SE", "SEPP", "sep"})
    EXPECT_EQ(quorel::ParentOfModified(name), "") << name;
}

TEST(ResidueOfOneLetter, InvertsTheStandardCodes) {
  int standard = 0;
  for (char c = 'A'; c <= 'Z'; ++c) {
    const std::string_view name = quorel::ResidueOfOneLetter(c);
    if (name.empty()) continue;
    ++standard;
    EXPECT_EQ(quorel::OneLetterOfResidue(name), c) << c;
  }
  EXPECT_EQ(standard, 20);
  for (char c : {'a', 's', 'B', 'X', '?', '\0'}) EXPECT_EQ(quorel::ResidueOfOneLetter(c), "") << c;
}
