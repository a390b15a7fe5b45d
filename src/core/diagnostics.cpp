/*
 * Folds diagnostics into one line per kind: a first pass counts and finds each kind's first
 * record, a second builds the text.
 */
#include "core/diagnostics.h"

#include <map>

namespace quorel {

std::vector<std::string> DiagnosticLines(const Diagnostics& diagnostics, const std::string& file) {
  std::vector<std::string> lines;
  // Keeps the kinds in order of first appearance, which the maps, sorted by kind, would lose.
  std::vector<DiagnosticKind> kinds;
  std::map<DiagnosticKind, std::size_t> count;
  std::map<DiagnosticKind, const Diagnostic*> first;
  for (const Diagnostic& d : diagnostics) {
    if (count[d.kind]++ == 0) {
      kinds.push_back(d.kind);
      first[d.kind] = &d;
    }
  }
  for (DiagnosticKind k : kinds) {
    const Diagnostic& d = *first[k];
    std::string line = file;
    if (d.line > 0) line += ":" + std::to_string(d.line);
    line += ": ";
    if (!d.residue.empty() && d.text.find(d.residue) == std::string::npos) line += d.residue + ": ";
    line += d.text;
    // Three records of one kind end in "(and 2 more like it)".
    if (count[k] > 1) line += " (and " + std::to_string(count[k] - 1) + " more like it)";
    // Done last, so breaks within the file name or residue go too.
    for (char& c : line)
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace quorel
