/*
 * Checks that the format of a structure is decided by its content, first with DetectFormat on
 * plain text and then through ParseStructure, which also takes gzip data and a file name. A name
 * that disagrees with the content only leaves a diagnostic, whereas content of neither format
 * throws an Error whose message starts with the name.
 */
#include "formats/detect.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "formats/read.h"
#include "support/test_support.h"

namespace quorel {
namespace {

TEST(DetectFormat, FromContent) {
  // A PDB record may follow an unrelated first line, but data_ has to come first apart from blank
  // lines and comments, so "hello" before data_x gives kUnknown. Record names must match whole:
  // ATOMS is not ATOM. The binary text is built with its length because a C string would end at
  // its first byte.
  const struct {
    const char* name;
    std::string text;
    Format format;
  } cases[] = {
      {"pdb header", "HEADER    PROTEIN\nATOM      1  N   MET A   1      27.343  24.294   2.683\n",
       Format::kPdb},
      {"atoms only, CR line ends", "ATOM      1  N   MET A   1      27.343  24.294   2.683\rEND\r",
       Format::kPdb},
      {"blank lines, then REMARK", "\n  \r\nREMARK   1\n", Format::kPdb},
      {"odd first line, ATOM later",
       "written by some program\nHETATM    1  O   HOH     1       1.0 2.0 3.0\n", Format::kPdb},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "CRYST1   50.840\n",
       Format::kPdb},
      {"mmcif", "data_1UBI\n#\nloop_\n", Format::kMmcif},
      {"mmcif after comments, any case", "# written by hand\n\n  DATA_x\n", Format::kMmcif},
      {"byte-order mark before mmcif",
       "\xEF\xBB\xBF"
       "data_x\n",
       Format::kMmcif},
      {"empty", "", Format::kUnknown},
      {"blank", " \n\t\n", Format::kUnknown},
      {"junk", "hello world\nATOMS are small\n", Format::kUnknown},
      {"binary", std::string("\x00\x01\x02\xff", 4), Format::kUnknown},
      {"cif word later", "hello\ndata_x\n", Format::kUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectFormat(c.text), c.format) << c.name;
}

const Dictionary& Dict() { return quorel_test::ShippedDictionary(); }

TEST(ParseStructure, PdbNamedCifIsReadAsPdbAndSaysSo) {
  const std::string pdb = quorel_test::ReadFile(quorel_test::DataPath("ubi_cut.pdb"));
  Diagnostics diags;
  const Structure s = ParseStructure(Gzip(pdb), "entry.cif.gz", Dict(), {}, diags);
  EXPECT_EQ(s.residue_label(0), "A:MET1");
  ASSERT_FALSE(diags.empty());
  EXPECT_EQ(diags[0].text, "named as mmCIF but holds PDB; read as PDB");
  EXPECT_EQ(diags[0].file, "entry.cif.gz");
}

TEST(ParseStructure, UnknownFormatIsAnError) {
  for (const auto& [text, message] :
       {std::pair<std::string, std::string>{"hello\n", "x.cif: neither PDB nor mmCIF"},
        std::pair<std::string, std::string>{"", "x.cif: empty file: neither PDB nor mmCIF"}}) {
    Diagnostics diags;
    try {
      ParseStructure(text, "x.cif", Dict(), {}, diags);
      // Reached only when nothing was thrown.
      ADD_FAILURE() << text;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

}  // namespace
}  // namespace quorel
