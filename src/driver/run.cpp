#include "driver/run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <utility>
#include <vector>

#include "core/console_compare.h"
#include "core/error.h"
#include "core/parallel.h"
#include "core/pdb_reader.h"
#include "host/cores.h"
#include "model/globals.h"
#include "model/resatom.h"
#include "pdb/pdbline.h"
#include "pdb/writepdb.h"

namespace {

void PrintBanner() {
  std::cout << "\n-----------------------------------------------------\n"
            << " Quorel: Protein Sequence-Structure Alignment Program\n"
            << "                      V  1.0\n"
            << "-----------------------------------------------------\n\n";
}

void PrintUsage() {
  std::cout << "Error input!\n"
            << "Usage: Quorel [target pdb] [reference pdb] [aligned target pdb] [option M]\n"
            << "option M is used for measuring mutated residue RMSD.\n"
            << "\n"
            << "If you have more questions, please contact "
            << "the Quorel maintainers (see README.md, section \"Support\")\n\n"
            << std::flush;
}

// Restores the number format of standard output when the run ends.
class StreamFormatGuard {
 public:
  StreamFormatGuard() : flags_(std::cout.flags()), precision_(std::cout.precision()) {}
  ~StreamFormatGuard() {
    std::cout.flags(flags_);
    std::cout.precision(precision_);
  }
  StreamFormatGuard(const StreamFormatGuard&) = delete;
  StreamFormatGuard& operator=(const StreamFormatGuard&) = delete;

 private:
  std::ios::fmtflags flags_;
  std::streamsize precision_;
};

// True when both paths name one existing file (links and other spellings
// of the path included).
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

void PrintCountLine(const char* label, std::size_t fitted, std::size_t residues) {
  std::cout << label << fitted << " of " << residues << " residues. " << std::endl;
}

}  // namespace

namespace {

// One structure read under the console rules, with what its reader
// reports. Each file is taken apart on several threads by the reader.
struct ConsoleRead {
  quorel::Structure structure;
  quorel::Diagnostics diagnostics;
  bool opened = true;
};

ConsoleRead ReadConsole(const std::string& path, const quorel::Dictionary& dictionary, quorel::Side side,
                        std::size_t threads) {
  ConsoleRead read;
  read.structure.path = path;
  quorel::BuildOptions options;
  options.side = side;
  options.threads = threads;
  try {
    read.structure =
        quorel::ReadConsolePdb(path, dictionary, quorel::ConsoleReading(), options, read.diagnostics);
  } catch (const quorel::FileError&) {
    read.opened = false;
    read.structure = quorel::Structure();
    read.structure.path = path;
  }
  return read;
}

// Both files are read at once while together they lie between these
// sizes, each on half the cores: a fifth faster from a few MB on (the
// sequential parts of one read overlap the other). Below, a second thread
// costs more than it saves. Above, they are read one after the other, each
// on every core, so that one file's text and records at most stand beside
// the structures: reading a pair of 64 MB at once would peak at 2.2 times
// its size, against 1.6 times.
constexpr std::int64_t kReadTogetherFrom = std::int64_t{1} << 20;
constexpr std::int64_t kReadTogetherBytes = std::int64_t{32} << 20;

bool ReadTogether(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && S_ISREG(sa.st_mode) &&
         S_ISREG(sb.st_mode) && sa.st_size + sb.st_size >= kReadTogetherFrom &&
         sa.st_size + sb.st_size <= kReadTogetherBytes;
}

void PrintRead(const ConsoleRead& read) {
  if (!read.opened) ReportOpenError(read.structure.path);
  // One flush for the lot: a large file can have thousands of warnings.
  for (const quorel::Diagnostic& d : read.diagnostics) std::cout << d.text << '\n';
  std::cout.flush();
}

void PrintStage(const quorel::ConsoleComparison& c, quorel::Stage stage) {
  for (const quorel::Diagnostic& d : c.diagnostics) {
    if (d.stage != stage) continue;
    if (d.kind == quorel::DiagnosticKind::kSolverFailed) {
      // The eigen-solver's lines go through the C library's print.
      std::printf("%s\n", d.text.c_str());
    } else {
      std::cout << d.text << '\n';
    }
  }
  std::cout.flush();
}

void PrintResidues(const char* label, const quorel::ConsoleComparison& c, const quorel::Structure& s,
                   bool target) {
  std::cout << label;
  for (const quorel::Mutation& m : c.mutations) {
    const quorel::Residue& r = s.residues[static_cast<std::size_t>(target ? m.target : m.reference)];
    const std::string& chain = s.chains[r.chain].name;
    std::cout << (chain.empty() ? ' ' : chain[0]) << " " << r.number << " "
              << s.atoms[r.atom_begin].res_name.view() << "  ";
  }
  std::cout << std::endl;
}

void PrintRmsd(float value, bool na, std::size_t pairs) {
  if (na)
    std::cout << "RMSD NA for 0 Aligned residues \n";
  else
    std::cout << "RMSD " << value << " for " << pairs << " Aligned residues \n";
}

}  // namespace

int RunComparison(const std::string& targetPath, const std::string& referencePath, const std::string& outPath,
                  bool optionM) {
  StreamFormatGuard format;
  const quorel::Dictionary dictionary = pdbline::GlobalDictionary();
  ConsoleRead tarRead, refRead;
  if (ReadTogether(targetPath, referencePath)) {
    // Each read takes half the cores. Running out of memory on the second
    // thread is reported as on this one; without a second thread to be
    // had, the reference is read after the target (RunParts).
    const std::size_t half = std::max(1u, quorel::AvailableCores() / 2);
    quorel::RunParts(2, [&](std::size_t k) {
      if (k == 0)
        tarRead = ReadConsole(targetPath, dictionary, quorel::Side::kTarget, half);
      else
        refRead = ReadConsole(referencePath, dictionary, quorel::Side::kReference, half);
    });
  } else {
    tarRead = ReadConsole(targetPath, dictionary, quorel::Side::kTarget, 0);
    refRead = ReadConsole(referencePath, dictionary, quorel::Side::kReference, 0);
  }
  PrintRead(tarRead);
  PrintRead(refRead);
  const quorel::Structure& target = tarRead.structure;
  const quorel::Structure& reference = refRead.structure;

  quorel::ConsoleOptions options;
  options.window = optionM;
  options.keep_moved = false;  // moved as the file is written
  const quorel::ConsoleComparison c = quorel::CompareConsole(target, reference, options);

  PrintStage(c, quorel::Stage::kSequence);
  const quorel::ChainPairResult& aln = c.alignment;
  std::cout << "T> \n" << aln.target_aligned << std::endl;
  std::cout << "R> \n" << aln.reference_aligned << std::endl;
  std::cout << "\nNumber of Mutation " << c.mutations.size() << std::endl;
  if (!c.mutations.empty()) {
    std::cout << "Difference Residues:\n";
    PrintResidues("T: ", c, target, true);
    PrintResidues("R: ", c, reference, false);
    std::cout << std::endl;
  }
  if (c.status == quorel::ConsoleStatus::kTooNearEnd) return 1;

  PrintCountLine("3D Aligned Target PDB  ", c.fit_residues, aln.target_sequence.size());
  PrintCountLine("3D Aligned Refer  PDB  ", c.fit_residues, aln.reference_sequence.size());
  if (c.status == quorel::ConsoleStatus::kNoFitAtoms) {
    std::cout << "Error superpose atom index file!\n"
              << "Superpose atom number should be the same and larger than 0\n"
              << std::flush;
    return 0;
  }
  PrintStage(c, quorel::Stage::kFit);
  std::cout.setf(std::ios::fixed, std::ios::floatfield);
  std::cout.precision(3);
  if (c.status == quorel::ConsoleStatus::kNotFinite) {
    std::cout << "Error in superposition: no finite fit\n" << std::flush;
    return 0;
  }
  if (optionM) {
    std::cout << "\nM-";
    PrintStage(c, quorel::Stage::kMutatedRmsd);
    PrintRmsd(c.mutated_rmsd, c.mutated_rmsd_na, c.mutations.size());
    std::cout << "A-";
  }
  PrintStage(c, quorel::Stage::kFitRmsd);
  PrintRmsd(c.rmsd, c.rmsd_na, c.fit_residues);

  // Never replace an input or the dictionary with the output: a mistyped
  // command line must not destroy them.
  const bool outIsInput =
      SameFile(outPath, targetPath) || SameFile(outPath, referencePath) || SameFile(outPath, res_atom);
  // The report so far goes out first: an output path that is standard
  // output itself (/dev/stdout) then follows it in order.
  std::cout.flush();
  if (outIsInput || !OutputStructurePDB(target, c.motion, outPath)) {
    std::cout << "Error in Writing " << outPath << std::endl;
    return 0;
  }
  std::cout << std::endl;
  return 1;
}

int QuorelMain(int argc, char** argv) {
  PrintBanner();
  if (argc < 4) {
    PrintUsage();
    return 0;
  }
  const bool optionM = argc > 4 && argv[4][0] == 'M';
  EXEDIR("../dat/");
  ReadRes(res_atom);
  return RunComparison(argv[1], argv[2], argv[3], optionM);
}
