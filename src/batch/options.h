// The command line of quorel-batch: options as a struct, parsed without
// printing, so that tests and the fuzz target call it in-process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/compare.h"
#include "report/html.h"

namespace quorel::batch {

enum class ModelChoice : std::uint8_t { kFirst, kAll };

struct BatchOptions {
  std::string reference;             // a path, or "-" for standard input
  std::vector<std::string> targets;  // files, directories, or "-" for a list on standard input
  std::vector<ChainPairing> chains;  // empty: the engine's automatic pairing
  ModelChoice models = ModelChoice::kFirst;
  std::int32_t ref_model = 0;  // serial number; 0: the reference's first model
  FitAtoms fit = FitAtoms::kBackbone;
  bool exclude_mutated = false;
  int window = 16;
  double min_identity = 0.5;  // CompareOptions::min_identity
  double min_coverage = 0.0;  // CompareOptions::min_coverage
  ScoreSet scores;            // CompareOptions::scores; prune set with --prune
  double prune = 0.0;         // CompareOptions::prune; 0: no pruned fit
  bool aliases = true;
  std::string dictionary;               // empty: the shipped one
  std::string tsv;                      // empty: standard output
  std::string residues, json, out_dir;  // empty: not written
  std::string jsonl;                    // the JSON Lines stream; empty: not written
  std::string name_list;                // each target's name under --out-dir and --plots, one a line
  std::string html, plots;              // the report page, the directory of per-target SVG charts
  std::string report_from;              // an earlier run's JSON: only draw the report from it
  double threshold = 2.0;               // Å: the report lists residues whose RMSD exceeds it
  std::size_t details = report::kDefaultDetails;  // targets with a full section in the page
  std::string details_by = "rmsd";                // the figure that ranks them (report::kRankFigures)
  int threads = 0;                                // 0: one per available core
  bool quiet = false;
  bool null_list = false;          // a "-" list is NUL-separated (find -print0)
  std::uint64_t max_inflated = 0;  // bytes a gzip input may inflate to; 0: from the machine's memory
};

enum class ParseStatus : std::uint8_t { kRun, kHelp, kVersion, kUsageError };

struct ParsedCommand {
  ParseStatus status = ParseStatus::kUsageError;
  BatchOptions options;
  std::string message;  // the usage error
};

// Parses the arguments after the program name. Not reentrant (getopt).
ParsedCommand ParseCommandLine(const std::vector<std::string>& args);

// The --help text.
std::string UsageText();

}  // namespace quorel::batch
