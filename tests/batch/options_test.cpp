// Command lines: what each option sets, and every refused form with its
// message and status 2 from the executable.
#include "batch/options.h"

#include <gtest/gtest.h>

#include "batch/target.h"
#include "batch_run.h"
#include "results/options.h"

using quorel::FitAtoms;
using quorel::batch::ModelChoice;
using quorel::batch::ParseCommandLine;
using quorel::batch::ParsedCommand;
using quorel::batch::ParseStatus;

// Checks the command-line parser by calling it directly and by running the executable.
// ParseCommandLine turns arguments, without the program name, into a status, a message and
// options; tests of accepted lines assert kRun before they read the options. Refused lines must
// give kUsageError and a recognisable piece of their message, and a few of them also go through
// the program for its exit status and streams. The last test hands parsed options on to
// MakeRunOptions to see which results they ask for. The tests share no state.
TEST(Options, DefaultsAndPositionals) {
  const ParsedCommand c = ParseCommandLine({"ref.pdb", "a.pdb", "dir"});
  ASSERT_EQ(c.status, ParseStatus::kRun) << c.message;
  EXPECT_EQ(c.options.reference, "ref.pdb");
  EXPECT_EQ(c.options.targets, (std::vector<std::string>{"a.pdb", "dir"}));
  EXPECT_EQ(c.options.fit, FitAtoms::kBackbone);
  EXPECT_EQ(c.options.models, ModelChoice::kFirst);
  EXPECT_EQ(c.options.window, 16);
  EXPECT_TRUE(c.options.aliases);
  // Zero stands for an option not given, here and for ref_model: RefusedCommandLines has an
  // explicit 0 refused for both, so the two cannot be confused.
  EXPECT_EQ(c.options.threads, 0);
  EXPECT_EQ(c.options.ref_model, 0);
  EXPECT_TRUE(c.options.chains.empty());
}

// Sets options away from their defaults in one line, mixing the spellings "--name value",
// "--name=value" and short letters. The two positionals, ref.pdb and the final "-", stand apart
// with options between them, yet must still come out as reference and target in that order.
TEST(Options, EveryOptionSetsItsField) {
  // Options after the positionals too: getopt permutes.
  const ParsedCommand c = ParseCommandLine({"--chains",
                                            "AB=H,L=CHAIN2",
                                            "--models=all",
                                            "--ref-model",
                                            "3",
                                            "--fit",
                                            "first4",
                                            "--exclude-mutated",
                                            "--window",
                                            "8",
                                            "--min-identity",
                                            "0.25",
                                            "--min-coverage=1",
                                            "--no-aliases",
                                            "--dictionary",
                                            "d.inp",
                                            "--tsv",
                                            "s.tsv",
                                            "--residues",
                                            "r.tsv",
                                            "--json",
                                            "j.json",
                                            "--jsonl",
                                            "j.jsonl",
                                            "ref.pdb",
                                            "-o",
                                            "out",
                                            "-j",
                                            "8",
                                            "-q",
                                            "-"});
  ASSERT_EQ(c.status, ParseStatus::kRun) << c.message;
  const auto& o = c.options;
  // An assertion rather than an expectation, because the lines below index both elements.
  // "AB=H,L=CHAIN2" splits at the comma into two pairs, each with the target's chain left of the
  // equals sign; names may be longer than one character.
  ASSERT_EQ(o.chains.size(), 2u);
  EXPECT_EQ(o.chains[0].target, "AB");
  EXPECT_EQ(o.chains[0].reference, "H");
  EXPECT_EQ(o.chains[1].target, "L");
  EXPECT_EQ(o.chains[1].reference, "CHAIN2");
  EXPECT_EQ(o.models, ModelChoice::kAll);
  EXPECT_EQ(o.ref_model, 3);
  EXPECT_EQ(o.fit, FitAtoms::kFirstFour);
  EXPECT_TRUE(o.exclude_mutated);
  EXPECT_EQ(o.window, 8);
  // Exact comparison of doubles is sound here: 0.25 and 1 have exact binary forms. The 1 also
  // shows that the upper bound is included, while 1.5 is refused further down.
  EXPECT_EQ(o.min_identity, 0.25);
  EXPECT_EQ(o.min_coverage, 1.0);
  EXPECT_FALSE(o.aliases);
  EXPECT_EQ(o.dictionary, "d.inp");
  EXPECT_EQ(o.tsv, "s.tsv");
  EXPECT_EQ(o.residues, "r.tsv");
  EXPECT_EQ(o.json, "j.json");
  EXPECT_EQ(o.jsonl, "j.jsonl");
  EXPECT_EQ(o.out_dir, "out");
  EXPECT_EQ(o.threads, 8);
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.reference, "ref.pdb");
  // The parser keeps "-" as written; it is not replaced by the paths of a list at this stage.
  EXPECT_EQ(o.targets, std::vector<std::string>{"-"});

  // Round trip: each name accepted by --fit must be the one FitName gives back. A fit with
  // different names in the two places fails here.
  for (const char* fit : {"backbone", "ca", "heavy", "first4"}) {
    const ParsedCommand f = ParseCommandLine({"--fit", fit, "r", "t"});
    ASSERT_EQ(f.status, ParseStatus::kRun) << fit;
    EXPECT_STREQ(quorel::FitName(f.options.fit), fit);
  }
  // Score lists: names in any order and repeated, "all", "none".
  const struct {
    const char* text;
    // What ScoresName prints for the parsed set: always in the order lddt, tm, gdt and without
    // repeats, so "gdt,lddt" becomes "lddt,gdt" and "tm,tm" becomes "tm".
    const char* canonical;
  } scores[] = {{"none", "none"},
                {"all", "lddt,tm,gdt"},
                {"gdt,lddt", "lddt,gdt"},
                {"tm,tm", "tm"},
                {"lddt,tm,gdt", "lddt,tm,gdt"}};
  for (const auto& s : scores) {
    const ParsedCommand p = ParseCommandLine({"--scores", s.text, "r", "t"});
    ASSERT_EQ(p.status, ParseStatus::kRun) << s.text;
    EXPECT_EQ(quorel::ScoresName(p.options.scores), s.canonical) << s.text;
  }
  EXPECT_FALSE(ParseCommandLine({"r", "t"}).options.scores.any());
  // --prune takes its cutoff as "=X" or as the number after it, never a
  // file's name; --scores given after it keeps its figures on.
  const struct {
    std::vector<std::string> args;
    // 0 when pruning is off, 2.0 when --prune comes without a number.
    double cutoff;
    // Shows whether the word after --prune was taken as its cutoff. In "r --prune 1abc.pdb t" the
    // word starts with a digit but is not a number, so it stays a positional: r is the reference,
    // and 1abc.pdb and t are two targets. In "--prune 1.5 r t" the number is consumed and only t
    // remains.
    std::size_t targets;
  } prunes[] = {{{"r", "t"}, 0.0, 1},
                {{"--prune", "r", "t"}, 2.0, 1},
                {{"--prune", "1.5", "r", "t"}, 1.5, 1},
                {{"--prune=3", "r", "t"}, 3.0, 1},
                {{"r", "--prune", "1abc.pdb", "t"}, 2.0, 2},
                {{"--prune", "--scores", "lddt", "r", "t"}, 2.0, 1}};
  for (const auto& pr : prunes) {
    const ParsedCommand p = ParseCommandLine(pr.args);
    ASSERT_EQ(p.status, ParseStatus::kRun) << pr.args[0] << " " << p.message;
    EXPECT_EQ(p.options.prune, pr.cutoff) << pr.args[0];
    // The flag among the scores must agree with the cutoff. The row with --scores lddt after
    // --prune guards against the later option replacing the whole set and clearing the flag.
    EXPECT_EQ(p.options.scores.prune, pr.cutoff > 0) << pr.args[0];
    EXPECT_EQ(p.options.targets.size(), pr.targets) << pr.args[0];
  }
  // Despite its name, the unknown option after --help is not ignored: the usage error wins over
  // the help, so --help must not end parsing early.
  EXPECT_EQ(ParseCommandLine({"--help", "--bogus-ignored-after"}).status, ParseStatus::kUsageError);
  EXPECT_EQ(ParseCommandLine({"--help"}).status, ParseStatus::kHelp);
  EXPECT_EQ(ParseCommandLine({"--version"}).status, ParseStatus::kVersion);
  // The reference may be standard input too; only a second use of "-" is refused, as the cases in
  // the next test show.
  EXPECT_EQ(ParseCommandLine({"-", "t.pdb"}).status, ParseStatus::kRun);
}

// Each case pairs a command line with text its message must contain. Messages name the long form
// of a known option even when the short one was typed, so "-j 0" is reported under --threads and
// an empty "-o" under --out-dir.
TEST(Options, RefusedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Order matters: the executable check below picks cases by index, so add new ones at the end or
  // adjust those indices. Some rows pin down when a check runs: "--window 2" is refused because of
  // the "--fit ca" that follows it, so the two can be compared only once all options are read.
  // Others pin down list syntax: the trailing comma in "A=B," makes an empty second entry, which
  // is an error and not skipped.
  const Case cases[] = {
      {{}, "missing REFERENCE and TARGET"},
      {{"ref.pdb"}, "missing TARGET"},
      {{"--fit", "all", "r", "t"}, "--fit: 'all' is not"},
      {{"--models", "2", "r", "t"}, "--models: '2' is not first or all"},
      {{"--ref-model", "0", "r", "t"}, "--ref-model: '0'"},
      {{"--ref-model", "x", "r", "t"}, "--ref-model: 'x'"},
      {{"--window", "0", "r", "t"}, "--window: '0'"},
      {{"--window", "16x", "r", "t"}, "--window: '16x'"},
      {{"-j", "0", "r", "t"}, "--threads: '0'"},
      {{"--threads=-3", "r", "t"}, "--threads: '-3'"},
      {{"-j", "99999999999999999999", "r", "t"}, "--threads: '99999999999999999999'"},
      {{"--chains", "A", "r", "t"}, "--chains: 'A' is not TARGET=REFERENCE"},
      {{"--chains", "A=B,", "r", "t"}, "--chains: '' is not TARGET=REFERENCE"},
      {{"--chains", "=B", "r", "t"}, "--chains: '=B'"},
      {{"--chains", "A=B=C", "r", "t"}, "--chains: 'A=B=C'"},
      {{"--chains", "A=B,A=C", "r", "t"}, "target chain 'A' is paired twice"},
      {{"--chains", "A=C,B=C", "r", "t"}, "reference chain 'C' is paired twice"},
      {{"--bogus", "r", "t"}, "unknown option '--bogus'"},
      {{"-x", "r", "t"}, "unknown option '-x'"},
      {{"r", "t", "--window"}, "option '--window' needs a value"},
      {{"r", "t", "-j"}, "option '--threads' needs a value"},
      {{"--tsv=", "r", "t"}, "option '--tsv' needs a path"},
      {{"-o", "", "r", "t"}, "option '--out-dir' needs a path"},
      {{"-", "-"}, "standard input (-) can be given only once"},
      {{"r", "-", "a", "-"}, "standard input (-) can be given only once"},
      {{"--max-inflated", "0", "r", "t"}, "--max-inflated: '0' is not a size"},
      {{"--max-inflated", "64X", "r", "t"}, "--max-inflated: '64X' is not a size"},
      {{"--report-from", "r.json", "--html", "h", "--jsonl", "l"}, "--report-from draws a report only"},
      {{"--details", "-1", "r", "t"}, "--details: '-1' is not a count"},
      {{"--details", "some", "r", "t"}, "--details: 'some' is not a count"},
      {{"--details-by", "speed", "r", "t"}, "--details-by: 'speed' is not one of rmsd, identity"},
      {{"--name-list", "n", "r", "t"}, "--name-list names moved files and charts: give --out-dir"},
      {{"-o", "d", "--name-list", "-", "r", "-"}, "standard input (-) can be given only once"},
      {{"--window", "1", "r", "t"}, "--window: 1 pair cannot fix a local fit (give 2 or more)"},
      {{"--window", "2", "r", "t", "--fit", "ca"}, "--window: 2 pairs cannot fix a local fit of CA atoms"},
      {{"--min-identity", "1.5", "r", "t"}, "--min-identity: '1.5' is not a number from 0 to 1"},
      {{"--min-identity", "nan", "r", "t"}, "--min-identity: 'nan'"},
      {{"--min-coverage", "-0.1", "r", "t"}, "--min-coverage: '-0.1' is not a number from 0 to 1"},
      {{"--min-coverage", "", "r", "t"}, "--min-coverage: ''"},
      {{"--scores", "lddt,rmsd", "r", "t"}, "--scores: 'lddt,rmsd' is not lddt, tm, gdt"},
      {{"--scores", "lddt,", "r", "t"}, "--scores: 'lddt,'"},
      {{"--scores", "all,tm", "r", "t"}, "--scores: 'all,tm'"},
      {{"--scores", "", "r", "t"}, "--scores: ''"},
      {{"--prune", "0", "r", "t"}, "--prune: '0' is not a distance above 0"},
      {{"--prune=x", "r", "t"}, "--prune: 'x' is not"},
  };
  for (const Case& c : cases) {
    const ParsedCommand p = ParseCommandLine(c.args);
    EXPECT_EQ(p.status, ParseStatus::kUsageError) << c.message;
    // A substring search, so a case may give only the telling start of a long message; the rest of
    // that message is then not checked.
    EXPECT_NE(p.message.find(c.message), std::string::npos) << p.message;
  }
  // The executable: status 2, the message on standard error, nothing on
  // standard output, before reading anything.
  for (const Case& c : {cases[0], cases[2], cases[17], cases[23], cases[33]}) {
    // The indices stand for no arguments, a bad --fit value, an unknown option, standard input
    // given twice and a window of 1. That covers missing positionals, a bad value, an unknown name
    // and two checks across or beyond single values, without starting a process for every case.
    const batch_test::BatchRun r = batch_test::RunBatchProgram(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("quorel-batch: " + c.message), std::string::npos) << r.err;
  }
}

TEST(Options, HelpAndVersionOnStandardOutput) {
  const batch_test::BatchRun help = batch_test::RunBatchProgram({"--help"});
  EXPECT_EQ(help.status, 0);
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix:
  // nothing may be printed before the usage line, and the text after it is free to change.
  EXPECT_EQ(help.out.rfind("Usage: quorel-batch [OPTIONS] REFERENCE TARGET...\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  const batch_test::BatchRun version = batch_test::RunBatchProgram({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("quorel-batch ", 0), 0u);
}

// Per-residue results are needed only by outputs that show them. The summary table and moved files
// do without, so the first case expects false; each other option, given alone, must be enough to
// switch them on. A new output that shows residues needs a row here.
TEST(Options, ResidueRowsAndFiguresAreMadeOnlyForOutputsThatShowThem) {
  const struct {
    std::vector<std::string> args;
    bool residue_rows;
  } cases[] = {
      {{"--tsv", "s.tsv", "-o", "moved"}, false},
      {{"--residues", "r.tsv"}, true},
      {{"--json", "r.json"}, true},
      {{"--jsonl", "r.jsonl"}, true},
      {{"--html", "r.html"}, true},
      {{"--plots", "charts"}, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // The cases hold only the output options; the positionals are added here because a line
    // without them does not parse to kRun.
    args.insert(args.end(), {"ref.pdb", "a.pdb"});
    const ParsedCommand p = ParseCommandLine(args);
    ASSERT_EQ(p.status, ParseStatus::kRun) << p.message;
    const quorel::results::RunOptions run = quorel::batch::MakeRunOptions(p.options);
    // The first argument names the option under test in a failure message, so every case must
    // begin with its option.
    EXPECT_EQ(run.residue_rows, c.residue_rows) << c.args.front();
    // The per-residue figures and the local fits go with them.
    EXPECT_EQ(run.compare.residue_figures, c.residue_rows) << c.args.front();
    EXPECT_EQ(run.compare.local_fits, c.residue_rows) << c.args.front();
  }
}
