/*
 * Turns the argument list into a ParsedCommand without printing or exiting. ParseCommandLine runs
 * getopt over private copies of the arguments; the cases convert values with the small parsers
 * here and store them in BatchOptions, and the first bad value returns at once through Usage.
 * Checks that depend on several options wait until the loop is over, so they do not depend on the
 * order in which the options were given. Help and version requests are answered after the loop and
 * before the operands are examined. getopt keeps its state in globals, so two calls must not
 * overlap.
 */
#include "batch/options.h"

#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "results/options.h"

namespace quorel::batch {

namespace {

// Values start at 256, above the character codes, so a long-only option cannot be mistaken for a
// short one such as 'o' or for getopt's own ':' and '?' returns.
enum LongOnly : int {
  kChains = 256,
  kModels,
  kRefModel,
  kFit,
  kExcludeMutated,
  kWindow,
  kNoAliases,
  kDictionary,
  kTsv,
  kResidues,
  kJson,
  kJsonl,
  kHtml,
  kPlots,
  kReportFrom,
  kThreshold,
  kDetails,
  kDetailsBy,
  kMaxInflated,
  kNameList,
  kMinIdentity,
  kMinCoverage,
  kScores,
  kPrune,
  kHelp,
  kVersion,
};

// getopt_long matches against this table, and OptionName searches it from value to name. Options
// that also have a short form carry its letter as their value, so --threads and -j reach the same
// case. The entry of nulls ends the table for getopt.
const option kLongOptions[] = {
    {"chains", required_argument, nullptr, kChains},
    {"models", required_argument, nullptr, kModels},
    {"ref-model", required_argument, nullptr, kRefModel},
    {"fit", required_argument, nullptr, kFit},
    {"exclude-mutated", no_argument, nullptr, kExcludeMutated},
    {"window", required_argument, nullptr, kWindow},
    {"no-aliases", no_argument, nullptr, kNoAliases},
    {"dictionary", required_argument, nullptr, kDictionary},
    {"tsv", required_argument, nullptr, kTsv},
    {"residues", required_argument, nullptr, kResidues},
    {"json", required_argument, nullptr, kJson},
    {"jsonl", required_argument, nullptr, kJsonl},
    {"html", required_argument, nullptr, kHtml},
    {"plots", required_argument, nullptr, kPlots},
    {"report-from", required_argument, nullptr, kReportFrom},
    {"threshold", required_argument, nullptr, kThreshold},
    {"details", required_argument, nullptr, kDetails},
    {"details-by", required_argument, nullptr, kDetailsBy},
    {"max-inflated", required_argument, nullptr, kMaxInflated},
    {"min-identity", required_argument, nullptr, kMinIdentity},
    {"min-coverage", required_argument, nullptr, kMinCoverage},
    {"scores", required_argument, nullptr, kScores},
    {"prune", optional_argument, nullptr, kPrune},
    {"null", no_argument, nullptr, '0'},
    {"out-dir", required_argument, nullptr, 'o'},
    {"name-list", required_argument, nullptr, kNameList},
    {"threads", required_argument, nullptr, 'j'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// A whole decimal number in [lo, hi]; false for anything else.
bool ParseInt(const std::string& text, long lo, long hi, long& value) {
  // strtol would skip a leading space, accept a plus sign and read an empty text as 0, so these
  // are refused before it runs.
  if (text.empty() || text[0] == ' ' || text[0] == '+') return false;
  // strtol sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // A leftover such as the x of "12x" stops end before the NUL. value is written only after all
  // the tests pass, so a failed call leaves the caller's number alone.
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  value = v;
  return true;
}

// A byte count from 1 up: digits with an optional K, M or G (powers of
// 1024, letter case ignored).
bool ParseSize(const std::string& text, std::uint64_t& value) {
  // Requiring a digit first also refuses "-1", which strtoull would accept and wrap round to a
  // huge count.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  // Zero is refused because max_inflated uses 0 for a limit taken from the machine's memory.
  if (errno != 0 || v == 0) return false;
  int shift = 0;
  // end stands on the first character after the digits. A unit letter sets the shift and is
  // stepped over, so that the test below sees whatever follows it: "4GB" fails there on its B.
  switch (*end) {
    case '\0':
      break;
    case 'k':
    case 'K':
      shift = 10;
      ++end;
      break;
    case 'm':
    case 'M':
      shift = 20;
      ++end;
      break;
    case 'g':
    case 'G':
      shift = 30;
      ++end;
      break;
    default:
      return false;
  }
  // The largest count that survives the shift is found by shifting the maximum down. For "4G" the
  // shift is 30 and the limit 2^34 - 1, so 4 passes and becomes 4294967296; "17179869184G" is one
  // past the limit and is refused instead of wrapping to 0.
  if (*end != '\0' || v > (~0ull >> shift)) return false;
  value = static_cast<std::uint64_t>(v) << shift;
  return true;
}

// A fraction from 0 to 1, as strtod reads it whole.
// Whether an argument is a number as a whole ("2", "1.5", not "1abc.pdb"),
// so that it is an option's optional value and not a file.
bool LooksNumeric(const char* text) {
  // The first character has to be a digit or a point, which keeps out words strtod would take,
  // such as "nan" and "inf", and anything starting with a dash, such as a following option.
  if (!((*text >= '0' && *text <= '9') || *text == '.')) return false;
  char* end = nullptr;
  std::strtod(text, &end);
  // "1abc.pdb" leaves end on the a and is a file. A lone "." converts nothing, so end stays on the
  // point and it is not a number either.
  return *end == '\0';
}

bool ParseFraction(const std::string& text, double& value) {
  // An empty text would otherwise pass as 0, since strtod converts nothing and end already stands
  // on the NUL.
  if (text.empty() || text[0] == ' ') return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // The range is tested in the positive and then negated, so that NaN, for which both comparisons
  // are false, is refused too.
  if (*end != '\0' || errno != 0 || !(v >= 0.0 && v <= 1.0)) return false;
  value = v;
  return true;
}

// "--name" of an option by its getopt value.
std::string OptionName(int value) {
  // The long name is preferred even if the user typed the letter: a bad -j is reported as
  // --threads. The test of o.name skips the closing null entry. A value without a table entry
  // falls through to the dash and its character.
  for (const option& o : kLongOptions)
    if (o.name && o.val == value) return std::string("--") + o.name;
  return std::string("-") + static_cast<char>(value);
}

// Builds the result of a failed parse. Its options are the defaults and not those read so far, so
// a caller can use only the status and the message.
ParsedCommand Usage(std::string message) {
  ParsedCommand c;
  c.status = ParseStatus::kUsageError;
  c.message = std::move(message);
  return c;
}

// The figures --details-by takes, as "rmsd, identity or mutations".
std::string RankNames() {
  std::string o;
  const std::size_t n = std::size(report::kRankFigures);
  // The separator goes before each name: nothing before the first, " or " before the last, a comma
  // between. The list follows report::kRankFigures, so a figure added there shows up in the help
  // and in the error text by itself.
  for (std::size_t k = 0; k < n; ++k)
    o += std::string(k == 0 ? "" : k + 1 == n ? " or " : ", ") + report::kRankFigures[k].name;
  return o;
}

}  // namespace

// The text is assembled at run time because the default of --details and the names for
// --details-by come from the report's own constants.
std::string UsageText() {
  return "Usage: quorel-batch [OPTIONS] REFERENCE TARGET...\n"
         "       quorel-batch --report-from RESULTS.json [--html PATH] [--plots DIR] [--threshold X]\n"
         "Compares every TARGET with REFERENCE and writes one summary row per target.\n"
         "\n"
         "TARGET is a structure file, a directory (searched for .pdb .ent .cif .mmcif,\n"
         "also gzipped), or - for a list of paths on standard input. REFERENCE may be -\n"
         "for a structure on standard input.\n"
         "\n"
         "  --chains T=R[,T=R...]  pair target chain T with reference chain R (default: by sequence)\n"
         "  --min-identity X       pair no chains below sequence identity X (0 to 1, default 0.5)\n"
         "  --min-coverage X       fail targets aligning less than X of the reference's paired\n"
         "                         residues (0 to 1, default 0)\n"
         "  --models first|all     compare the first model, or every model (default first)\n"
         "  --ref-model N          the reference's model with serial number N (default the first)\n"
         "  --fit backbone|ca|heavy|first4   fit atoms (default backbone)\n"
         "  --exclude-mutated      leave mutated residues out of the fit\n"
         "  --window N             aligned pairs of each mutation's local fit (default 16; 2 or\n"
         "                         more, 3 or more with --fit ca)\n"
         "  --scores LIST          also compute lddt, tm, gdt (comma-separated), all or none\n"
         "                         (default none)\n"
         "  --prune [CUTOFF]       also fit on the pairs left after dropping outliers over\n"
         "                         CUTOFF angstrom (default 2); that fit moves the target\n"
         "  --no-aliases           read MSE, HID, HIE, HIP, CYX and modified residues as written\n"
         "  --dictionary PATH      the residue-atom dictionary (default the shipped one)\n"
         "  --tsv PATH             the summary table (default standard output)\n"
         "  --residues PATH        a per-residue table\n"
         "  --json PATH            every result as JSON\n"
         "  --jsonl PATH           every result as one line of JSON, as it comes\n"
         "  --html PATH            a report page (summary, charts, per-target details)\n"
         "  --plots DIR            each target's deviation chart as DIR/NAME.svg\n"
         "  --threshold X          report residues whose RMSD exceeds X angstrom (default 2)\n"
         "  --details N|all        full sections in --html for the N worst targets (default " +
         std::to_string(report::kDefaultDetails) +
         ")\n"
         "  --details-by FIGURE    what ranks them: " +
         RankNames() +
         " (default rmsd)\n"
         "  --report-from FILE     draw --html and --plots from a run's --json or --jsonl\n"
         "  -o, --out-dir DIR      write every moved target into DIR\n"
         "      --name-list FILE   each target's name under DIR (and --plots), one a line\n"
         "  -0, --null             the path list on standard input is separated by NUL bytes\n"
         "      --max-inflated SIZE  refuse gzip input inflating past SIZE bytes (K, M, G;\n"
         "                         default from physical memory and -j, at most 4G)\n"
         "  -j, --threads N        worker threads (default one per core)\n"
         "  -q, --quiet            no progress line and no warnings\n"
         "      --help             this text\n"
         "      --version          the version\n"
         "\n"
         "Exit status: 0 when every target was compared, 1 when one or more failed,\n"
         "2 when nothing could be compared (usage, reference, targets, outputs).\n";
}

// Works in three stages: the getopt loop, the checks that need several options together, and the
// assignment of the operands. A status of kRun is set only on the two paths that passed all
// checks.
ParsedCommand ParseCommandLine(const std::vector<std::string>& args) {
  // getopt_long wants mutable, NUL-terminated strings and reorders the pointers to them. The
  // copies are complete before their addresses are taken, since a later insertion could move the
  // strings and leave argv dangling.
  std::vector<std::string> copies;
  copies.reserve(args.size() + 1);
  copies.emplace_back("quorel-batch");
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  // The null pointer after the last argument follows the form of main's argv. It is not counted in
  // argc and is left out again when the operands are copied.
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());

  ParsedCommand cmd;
  BatchOptions& o = cmd.options;
  bool help = false, version = false;
  optind = 0;  // full reinitialisation of GNU getopt, for repeated in-process calls
  // Silences getopt's own messages; errors travel in ParsedCommand::message instead.
  opterr = 0;
  while (true) {
    // Remembered for the unknown-option message, which has to find the offending argument after
    // getopt may have moved past it.
    const int prev = optind;
    // The leading colon makes getopt return ':' for a missing value and '?' for an unknown option,
    // so that the two can be told apart below.
    const int c = getopt_long(argc, argv.data(), ":o:j:q0", kLongOptions, nullptr);
    if (c == -1) break;
    // Options without a value leave optarg null. The copy hides the difference between no value
    // and an empty one, so --prune looks at optarg itself.
    const std::string value = optarg ? optarg : "";
    long n = 0;
    std::string error;
    const bool path_option = c == kDictionary || c == kTsv || c == kResidues || c == kJson || c == kJsonl ||
                             c == 'o' || c == kHtml || c == kPlots || c == kReportFrom || c == kNameList;
    // An empty path in BatchOptions means that the option was not given, so "--json=" would
    // otherwise be silently ignored.
    if (path_option && value.empty()) return Usage("option '" + OptionName(c) + "' needs a path");
    switch (c) {
      case kChains:
        if (!results::ParseChains(value, o.chains, error)) return Usage("--chains: " + error);
        break;
      case kModels:
        if (value == "first")
          o.models = ModelChoice::kFirst;
        else if (value == "all")
          o.models = ModelChoice::kAll;
        else
          return Usage("--models: '" + value + "' is not first or all");
        break;
      case kRefModel:
        // The upper bound makes the cast below lossless. The lower bound is 1 because 0 stands for
        // the reference's first model.
        if (!ParseInt(value, 1, INT32_MAX, n))
          return Usage("--ref-model: '" + value + "' is not a model number");
        o.ref_model = static_cast<std::int32_t>(n);
        break;
      case kFit:
        if (const auto fit = ParseFit(value))
          o.fit = *fit;
        else
          return Usage("--fit: '" + value + "' is not " + kFitChoices);
        break;
      case kExcludeMutated:
        o.exclude_mutated = true;
        break;
      case kWindow:
        if (!ParseInt(value, 1, 100000, n))
          return Usage("--window: '" + value + "' is not a number from 2 to 100000");
        o.window = static_cast<int>(n);
        break;
      case kNoAliases:
        o.aliases = false;
        break;
      case kDictionary:
        o.dictionary = value;
        break;
      case kTsv:
        o.tsv = value;
        break;
      case kResidues:
        o.residues = value;
        break;
      case kJson:
        o.json = value;
        break;
      case kJsonl:
        o.jsonl = value;
        break;
      case kHtml:
        o.html = value;
        break;
      case kPlots:
        o.plots = value;
        break;
      case kReportFrom:
        o.report_from = value;
        break;
      // Zero is a valid threshold, unlike for --prune. The empty value needs a test of its own
      // because strtod reads it as 0, and the negated comparison refuses NaN.
      case kThreshold: {
        char* end = nullptr;
        errno = 0;
        const double v = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || errno != 0 || !(v >= 0) || v > 1e6)
          return Usage("--threshold: '" + value + "' is not a distance from 0 to 1e6");
        o.threshold = v;
        break;
      }
      case kDetails:
        // The word is stored as a special count, kAllDetails, so later code has a single field to
        // read. A count of 0 is accepted.
        if (value == "all") {
          o.details = report::kAllDetails;
        } else {
          if (!ParseInt(value, 0, LONG_MAX, n))
            return Usage("--details: '" + value + "' is not a count from 0, or all");
          o.details = static_cast<std::size_t>(n);
        }
        break;
      case kDetailsBy:
        if (!report::FindRankFigure(value))
          return Usage("--details-by: '" + value + "' is not one of " + RankNames());
        o.details_by = value;
        break;
      case 'o':
        o.out_dir = value;
        break;
      case kNameList:
        o.name_list = value;
        break;
      case 'j':
        if (!ParseInt(value, 1, 4096, n))
          return Usage("--threads: '" + value + "' is not a number from 1 to 4096");
        o.threads = static_cast<int>(n);
        break;
      case 'q':
        o.quiet = true;
        break;
      case '0':
        o.null_list = true;
        break;
      case kMaxInflated:
        if (!ParseSize(value, o.max_inflated))
          return Usage("--max-inflated: '" + value + "' is not a size (bytes, or with K, M, G)");
        break;
      case kMinIdentity:
        if (!ParseFraction(value, o.min_identity))
          return Usage("--min-identity: '" + value + "' is not a number from 0 to 1");
        break;
      case kMinCoverage:
        if (!ParseFraction(value, o.min_coverage))
          return Usage("--min-coverage: '" + value + "' is not a number from 0 to 1");
        break;
      // A valid list replaces the whole ScoreSet, so a later --scores does not add to an earlier
      // one. The prune flag in the set is therefore filled in after the loop.
      case kScores:
        if (const auto scores = ParseScores(value))
          o.scores = *scores;
        else
          return Usage("--scores: '" + value + "' is not " + kScoreChoices);
        break;
      case kPrune: {
        // The cutoff is optional: "--prune=X", or a number right after it.
        std::string text = value;
        // getopt hands over an optional value only when it is attached with '='. For "--prune 3
        // ref.pdb t.pdb" the 3 is taken here and optind stepped past it, or it would become the
        // REFERENCE. "--prune=" has a non-null optarg, so it takes nothing from the next argument.
        if (!optarg && optind < argc && LooksNumeric(argv[static_cast<std::size_t>(optind)]))
          text = argv[static_cast<std::size_t>(optind++)];
        // Set first, so that a bare --prune or an empty value keeps the default. An explicit 0 is
        // refused below, as 0 in this field means no pruned fit.
        o.prune = kDefaultPruneCutoff;
        if (!text.empty()) {
          char* end = nullptr;
          errno = 0;
          const double v = std::strtod(text.c_str(), &end);
          if (*end != '\0' || errno != 0 || !(v > 0) || v > 1e6)
            return Usage("--prune: '" + text + "' is not a distance above 0, up to 1e6");
          o.prune = v;
        }
        break;
      }
      case kHelp:
        help = true;
        break;
      case kVersion:
        version = true;
        break;
      // optopt holds the value of the option that lacked its argument, for long options as well,
      // so OptionName can name it.
      case ':':
        return Usage("option '" + OptionName(optopt) + "' needs a value");
      default: {
        // Unknown: a short option has optopt, a long one only its text.
        const std::string text =
            optopt ? std::string("-") + static_cast<char>(optopt)
                   : std::string(argv[static_cast<std::size_t>(prev < optind ? optind - 1 : prev)]);
        return Usage("unknown option '" + text + "'");
      }
    }
  }
  // Derived here and not in the --prune case, where a later "--scores tm" would overwrite it.
  o.scores.prune = o.prune > 0.0;
  // Acted on only after the whole line was read, so a bad option anywhere still gives a usage
  // error. With both flags given, help wins. Neither needs operands.
  if (help) {
    cmd.status = ParseStatus::kHelp;
    return cmd;
  }
  if (version) {
    cmd.status = ParseStatus::kVersion;
    return cmd;
  }
  // The window's least size depends on the fit, given before or after it.
  if (const auto why = WindowError(o.window, o.fit)) return Usage("--window: " + *why);
  // getopt has moved the operands behind the options in argv.
  std::vector<std::string> positional(argv.begin() + optind, argv.end() - 1);
  // This mode has its own rules and returns before the operand checks: it needs something to draw
  // and refuses outputs that only a comparison can fill. reference and targets stay empty.
  if (!o.report_from.empty()) {
    if (!positional.empty()) return Usage("--report-from takes no REFERENCE or TARGET");
    if (o.html.empty() && o.plots.empty()) return Usage("--report-from needs --html or --plots");
    if (!o.tsv.empty() || !o.residues.empty() || !o.json.empty() || !o.jsonl.empty() || !o.out_dir.empty() ||
        !o.name_list.empty())
      return Usage(
          "--report-from draws a report only: no --tsv, --residues, --json, --jsonl, --out-dir or "
          "--name-list");
    cmd.status = ParseStatus::kRun;
    return cmd;
  }
  if (positional.size() < 2)
    return Usage(positional.empty() ? "missing REFERENCE and TARGET" : "missing TARGET");
  o.reference = positional[0];
  o.targets.assign(positional.begin() + 1, positional.end());
  if (!o.name_list.empty() && o.out_dir.empty() && o.plots.empty())
    return Usage("--name-list names moved files and charts: give --out-dir or --plots");
  // Standard input can be read through only once, so its uses are counted across the three places
  // that accept "-". "quorel-batch - -" counts 2 and is refused. Outputs given as "-" go to
  // standard output and do not count.
  std::size_t stdin_uses = o.reference == "-" ? 1 : 0;
  if (o.name_list == "-") ++stdin_uses;
  for (const std::string& t : o.targets) stdin_uses += t == "-" ? 1 : 0;
  if (stdin_uses > 1)
    return Usage("standard input (-) can be given only once, as REFERENCE, --name-list or one TARGET");
  cmd.status = ParseStatus::kRun;
  return cmd;
}

}  // namespace quorel::batch
