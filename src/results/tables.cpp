/*
 * Renders Row values as TSV lines and JSON text, each function returning a string and keeping no
 * state between calls. The score columns come from kTargetFigures and kResidueFigures: a header
 * and its lines walk the same table with the same filter, so they line up only when both get the
 * same ScoreSet. A JSON document is JsonHead, then JsonResult for each row, then JsonTail; JSON
 * Lines is JsonLinesHead, then JsonLine for each row. Text from the data goes through TsvField or
 * JsonString, so a tab or line break in it cannot split a field or record.
 */
#include "results/tables.h"

#include <cmath>
#include <cstdio>

#include "core/utf8.h"
#include "results/figures.h"

namespace quorel::results {

namespace {

std::string Int(std::size_t v) { return std::to_string(v); }

// The insertion code is any byte of its column, a tab or CR included.
std::string NumberText(const ResidueRef& r) { return TsvField(ResidueNumberText(r.number, r.icode)); }

// A blank chain name prints as "_", as in mutation notations.
std::string ChainText(const std::string& chain) {
  // An empty name gives npos too, so "" and "  " both print as "_" and stay distinct from the "-"
  // of an absent side.
  return chain.find_first_not_of(' ') == std::string::npos ? "_" : TsvField(chain);
}

// The tab goes before the field, so the line must already hold its first field.
void Append(std::string& line, std::string_view field) {
  line += '\t';
  line += field;
}

std::string JsonBool(bool v) { return v ? "true" : "false"; }

// A blank insertion code is written as an empty string, the gap side of a column as null.
std::string JsonResidue(const ResidueRef& r) {
  if (!r.present) return "null";
  return "{\"chain\":" + JsonString(r.chain) + ",\"number\":" + std::to_string(r.number) +
         ",\"icode\":" + JsonString(r.icode == ' ' ? std::string() : std::string(1, r.icode)) +
         ",\"name\":" + JsonString(r.name) + "}";
}

// exists alone decides between null and a string, so a present but empty chain name stays "". The
// text argument is built either way and dropped when exists is false.
std::string JsonText(bool exists, const std::string& s) { return exists ? JsonString(s) : "null"; }

// Tries text, then list, then value, in the same order as FigureText; a new sort of figure has to
// be handled in both. Real values keep full precision here, whatever f.decimals says.
std::string FigureJson(const Row& r, const TargetFigure& f) {
  if (!Has(r, f)) return "null";
  if (f.text) return JsonString(f.text(r));
  if (f.list != nullptr) {
    std::string o = "[";
    // o starts as "[", so a size above 1 means an element is already there and a comma is due.
    for (const std::string& s : f.list(r)) o += (o.size() > 1 ? "," : "") + JsonString(s);
    return o + "]";
  }
  const double v = f.value(r);
  // Zero decimals marks a count: 12.0 is written as 12. The cast to an unsigned integer needs a
  // finite, non-negative value.
  return f.decimals == 0 ? Int(static_cast<std::size_t>(v)) : JsonNumber(v);
}

}  // namespace

std::string FixedOrDash(double value, int decimals) {
  if (!std::isfinite(value)) return "-";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

// A list is joined with spaces, and an empty one becomes "-" through TsvField, so the table shows
// an empty list and a missing figure alike; FigureJson tells them apart as [] and null.
std::string FigureText(const Row& r, const TargetFigure& f) {
  if (!Has(r, f)) return "-";
  if (f.text) return TsvField(f.text(r));
  if (f.list != nullptr) {
    std::string o;
    for (const std::string& s : f.list(r)) o += (o.empty() ? "" : " ") + s;
    return TsvField(o);
  }
  const double v = f.value(r);
  return f.decimals == 0 ? Int(static_cast<std::size_t>(v)) : FixedOrDash(v, f.decimals);
}

// Each replaced byte becomes one space, so "a\tb" gives "a b"; multibyte UTF-8 is untouched, as
// its bytes are all 0x80 or above. Empty text becomes "-", which keeps the column visible.
std::string TsvField(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\t' || c == '\n' || c == '\r' || c == '\0') c = ' ';
  return out.empty() ? "-" : out;
}

// Two passes over one table: figures without after_error come before mutation_list and error, the
// others after them. SummaryLine repeats this order, so a column added here needs its field there
// at the same place.
std::string SummaryHeader(ScoreSet shown) {
  std::string head = "target\tmodel\tstatus";
  for (const TargetFigure& f : kTargetFigures)
    if (!f.after_error && Shown(f.needs, shown)) Append(head, f.name);
  head += "\tmutation_list\terror";
  for (const TargetFigure& f : kTargetFigures)
    if (f.after_error && Shown(f.needs, shown)) Append(head, f.name);
  return head + "\n";
}

std::string SummaryLine(const Row& r, ScoreSet shown) {
  std::string line = TsvField(r.target);
  Append(line, std::to_string(r.model));
  Append(line, r.ok ? "ok" : "error");
  for (const TargetFigure& f : kTargetFigures)
    if (!f.after_error && Shown(f.needs, shown)) Append(line, FigureText(r, f));
  std::string list;
  for (const MutationRow& m : r.mutations) list += (list.empty() ? "" : " ") + m.notation;
  // "-" stands both for a row without an alignment and for an aligned one without mutations.
  Append(line, r.has_alignment && !list.empty() ? TsvField(list) : "-");
  Append(line, r.error.empty() ? "-" : TsvField(r.error));
  for (const TargetFigure& f : kTargetFigures)
    if (f.after_error && Shown(f.needs, shown)) Append(line, FigureText(r, f));
  return line + "\n";
}

std::string ResidueHeader(ScoreSet shown) {
  std::string head =
      "target\tmodel\tref_chain\tref_number\tref_name\ttarget_chain\ttarget_number\ttarget_"
      "name\tmutated\tatoms";
  for (const ResidueFigure& f : kResidueFigures)
    if (Shown(f.needs, shown)) Append(head, f.name);
  return head + "\tstatus\tref_modified\ttarget_modified\n";
}

std::string ResidueLines(const Row& r, ScoreSet shown) {
  std::string out;
  const std::string head = TsvField(r.target) + "\t" + std::to_string(r.model);
  for (const ResidueRow& c : r.residues) {
    std::string line = head;
    // Reference first, then target, as ResidueHeader names them; an absent side still fills its
    // three columns so that later ones do not shift.
    for (const ResidueRef* side : {&c.reference, &c.target}) {
      Append(line, side->present ? ChainText(side->chain) : "-");
      Append(line, side->present ? NumberText(*side) : "-");
      Append(line, side->present ? TsvField(side->name) : "-");
    }
    Append(line, c.mutated ? "1" : "0");
    // An unaligned column gets "-", which keeps "0" for an aligned pair with no atoms counted.
    Append(line, c.aligned ? std::to_string(c.atoms) : "-");
    // f.row is a pointer to a member of ResidueRow, so c.*f.row picks this figure's value; one
    // left at NaN prints "-".
    for (const ResidueFigure& f : kResidueFigures)
      if (Shown(f.needs, shown)) Append(line, FixedOrDash(c.*f.row, f.decimals));
    Append(line, ColumnStatusName(c.status));
    Append(line, TsvField(c.reference.modified));
    Append(line, TsvField(c.target.modified));
    out += line + "\n";
  }
  return out;
}

std::string JsonString(std::string_view s, JsonPlace place) {
  const bool script = place == JsonPlace::kScript;
  std::string out = "\"";
  out.reserve(s.size() + 2);
  const auto code = [&](unsigned c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", c);
    out += buf;
  };
  for (std::size_t i = 0; i < s.size();) {
    // Plain char may be signed; without the cast a byte such as 0xC3 could turn negative and pass
    // the ASCII test below.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += script ? "\\u0008" : "\\b";
          break;
        case '\f':
          out += script ? "\\u000c" : "\\f";
          break;
        default:
          if (c < 0x20 || (script && (c == '<' || c == '>' || c == '&')))
            code(c);
          else
            out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // A length of 0 marks a byte that starts no valid sequence; otherwise the whole sequence is
    // handled as one unit.
    const std::size_t n = Utf8Length(s, i);
    const std::string_view seq = s.substr(i, n);
    // An invalid byte, and in a script the replacement character itself,
    // are written escaped.
    if (n == 0 || (script && seq == "\xEF\xBF\xBD"))
      out += "\\ufffd";
    else if (script && seq == "\xE2\x80\xA8")
      out += "\\u2028";
    else if (script && seq == "\xE2\x80\xA9")
      out += "\\u2029";
    else
      out.append(seq);
    i += n == 0 ? 1 : n;
  }
  return out + "\"";
}

// JSON has no literal for NaN or infinity, hence null. The 17 digits show in the output: 0.1 is
// written 0.10000000000000001.
std::string JsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", value);
  return buf;
}

namespace {

// {"chains":[...],...,"aliases":...}, the options a head records.
std::string OptionsJson(const RunOptions& o) {
  const CompareOptions& c = o.compare;
  std::string chains = "[";
  for (std::size_t i = 0; i < c.chains.size(); ++i)
    chains += std::string(i ? "," : "") + "{\"target\":" + JsonString(c.chains[i].target) +
              ",\"reference\":" + JsonString(c.chains[i].reference) + "}";
  chains += "]";
  // ref_model is null unless positive, while the prune key is left out entirely unless prune is
  // above zero.
  return "{\"chains\":" + chains + ",\"models\":" + JsonString(ModelsName(o.all_models)) +
         ",\"ref_model\":" + (o.ref_model > 0 ? std::to_string(o.ref_model) : "null") +
         ",\"fit\":" + JsonString(FitName(c.fit)) + ",\"exclude_mutated\":" + JsonBool(c.exclude_mutated) +
         ",\"window\":" + std::to_string(c.window) + ",\"min_identity\":" + JsonNumber(c.min_identity) +
         ",\"min_coverage\":" + JsonNumber(c.min_coverage) + ",\"aliases\":" + JsonBool(o.aliases) +
         ",\"scores\":" + JsonString(ScoresName(c.scores)) +
         (c.prune > 0.0 ? ",\"prune\":" + JsonNumber(c.prune) : std::string()) + "}";
}

// One result object; residue_break goes before each per-residue entry
// ("\n" in the document, nothing on a line of JSON Lines).
std::string ResultObject(const Row& r, const char* residue_break, ScoreSet shown) {
  std::string o = "{\"target\":" + JsonString(r.target);
  o += ",\"model\":" + std::to_string(r.model);
  o += ",\"status\":" + JsonString(r.ok ? "ok" : "error");
  // The same split by after_error as in SummaryLine, but keyed by f.json instead of the column
  // name.
  for (const TargetFigure& f : kTargetFigures)
    if (!f.after_error && Shown(f.needs, shown)) o += std::string(",\"") + f.json + "\":" + FigureJson(r, f);
  o += ",\"mutation_list\":[";
  for (std::size_t i = 0; i < r.mutations.size(); ++i)
    o += (i ? "," : "") + JsonString(r.mutations[i].notation);
  o += "],\"error\":" + JsonText(!r.error.empty(), r.error);
  o += ",\"failure\":" + JsonText(!r.failure.empty(), r.failure);
  for (const TargetFigure& f : kTargetFigures)
    if (f.after_error && Shown(f.needs, shown)) o += std::string(",\"") + f.json + "\":" + FigureJson(r, f);
  // The motion means something only after a fit; without one both keys remain, as null. The
  // rotation is written as three arrays, one for each first index of R.m.
  if (r.has_fit) {
    o += ",\"rotation\":[";
    for (int i = 0; i < 3; ++i) {
      o += i ? ",[" : "[";
      for (int k = 0; k < 3; ++k) o += (k ? "," : "") + JsonNumber(r.motion.R.m[i][k]);
      o += "]";
    }
    o += "],\"translation\":[" + JsonNumber(r.motion.t.x) + "," + JsonNumber(r.motion.t.y) + "," +
         JsonNumber(r.motion.t.z) + "]";
  } else {
    o += ",\"rotation\":null,\"translation\":null";
  }
  o += ",\"mutations\":[";
  for (std::size_t i = 0; i < r.mutations.size(); ++i) {
    const MutationRow& m = r.mutations[i];
    o += std::string(i ? "," : "") + "{\"notation\":" + JsonString(m.notation) +
         ",\"reference\":" + JsonResidue(m.reference) + ",\"target\":" + JsonResidue(m.target) +
         ",\"local_rmsd\":" + JsonNumber(m.local_rmsd) + ",\"window_rmsd\":" + JsonNumber(m.window_rmsd) +
         ",\"window_shifted\":" + JsonBool(m.window_shifted) +
         ",\"window_pairs\":" + std::to_string(m.window_pairs);
    // The environment keys depend on the run's scores, not on this row, so all mutations of a run
    // share one set of keys; a count of -1 becomes null.
    if (shown.lddt) {
      o += ",\"env_residues\":" + (m.env_residues >= 0 ? std::to_string(m.env_residues) : "null") +
           ",\"env_lddt\":" + JsonNumber(m.env_lddt) + ",\"env_above\":[";
      for (std::size_t k = 0; k < m.env_above.size(); ++k) o += (k ? "," : "") + JsonString(m.env_above[k]);
      o += "]";
    }
    o += "}";
  }
  o += "],\"indels\":[";
  for (std::size_t i = 0; i < r.indels.size(); ++i) {
    const IndelRow& in = r.indels[i];
    o += std::string(i ? "," : "") + "{\"notation\":" + JsonString(in.notation) + ",\"kind\":\"" +
         IndelKindName(in.kind) + "\",\"deleted\":" + std::to_string(in.deleted) +
         ",\"inserted\":" + std::to_string(in.inserted) + "}";
  }
  o += "],\"residues\":[";
  for (std::size_t i = 0; i < r.residues.size(); ++i) {
    const ResidueRow& c = r.residues[i];
    const ResidueRef& rr = c.reference;
    const ResidueRef& tr = c.target;
    // NumberText has already passed through TsvField, so an insertion code that is a tab reads as
    // a space here too.
    o += std::string(i ? "," : "") + residue_break + "{\"ref_chain\":" + JsonText(rr.present, rr.chain) +
         ",\"ref_number\":" + JsonText(rr.present, NumberText(rr)) +
         ",\"ref_name\":" + JsonText(rr.present, rr.name) +
         ",\"target_chain\":" + JsonText(tr.present, tr.chain) +
         ",\"target_number\":" + JsonText(tr.present, NumberText(tr)) +
         ",\"target_name\":" + JsonText(tr.present, tr.name) + ",\"mutated\":" + JsonBool(c.mutated) +
         ",\"atoms\":" + (c.aligned ? std::to_string(c.atoms) : "null");
    // Flags are stored as doubles: 1.0 is written true, 0.0 false, and NaN null through
    // JsonNumber.
    for (const ResidueFigure& f : kResidueFigures)
      if (Shown(f.needs, shown))
        o += std::string(",\"") + f.name +
             "\":" + (!f.flag || std::isnan(c.*f.row) ? JsonNumber(c.*f.row) : JsonBool(c.*f.row != 0.0));
    o += std::string(",\"status\":\"") + ColumnStatusName(c.status) +
         "\",\"ref_modified\":" + JsonText(!rr.modified.empty(), rr.modified) +
         ",\"target_modified\":" + JsonText(!tr.modified.empty(), tr.modified) + "}";
  }
  o += "],\"warnings\":[";
  for (std::size_t i = 0; i < r.warnings.size(); ++i) o += (i ? "," : "") + JsonString(r.warnings[i]);
  o += "]}";
  return o;
}

}  // namespace

std::string JsonHead(const std::string& reference, const RunOptions& o) {
  return "{\"reference\":" + JsonString(reference) + ",\n\"options\":" + OptionsJson(o) + ",\n\"results\":[";
}

// The line break comes before the object, not after it, so the comma can be settled by first
// alone, and a head followed directly by the tail is still valid JSON.
std::string JsonResult(const Row& r, bool first, ScoreSet shown) {
  return (first ? "\n" : ",\n") + ResultObject(r, "\n", shown);
}

std::string JsonLinesHead(const std::string& reference, const RunOptions& o) {
  return "{\"reference\":" + JsonString(reference) + ",\"options\":" + OptionsJson(o) + "}\n";
}

// Line breaks inside strings are escaped by JsonString, so with an empty residue_break the only
// raw one is the end of the line.
std::string JsonLine(const Row& r, ScoreSet shown) { return ResultObject(r, "", shown) + "\n"; }

std::string JsonTail() { return "\n]}\n"; }

}  // namespace quorel::results
