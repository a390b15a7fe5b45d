// The text of the outputs: the summary TSV, the per-residue TSV, the JSON
// document and its JSON Lines form, built piece by piece so rows stream
// out in order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "results/options.h"
#include "results/row.h"

namespace quorel::results {

// Fixed decimals, "-" for NaN or infinity.
std::string FixedOrDash(double value, int decimals);

struct TargetFigure;
// A per-target figure as the summary TSV and the report show it: fixed
// decimals or a count, "-" when the row does not have it.
std::string FigureText(const Row& row, const TargetFigure& figure);

// Tabs, carriage returns, line feeds and NUL bytes become spaces: one
// field stays one field, and tools that stop at a NUL read it whole.
std::string TsvField(std::string_view text);

// The tables and the JSON objects have the columns and keys of the scores
// in shown (the run's CompareOptions::scores), and those of no other
// score.
std::string SummaryHeader(ScoreSet shown = {});
std::string SummaryLine(const Row& row, ScoreSet shown = {});

std::string ResidueHeader(ScoreSet shown = {});
// One line per alignment column of the row; nothing for a row without an
// alignment.
std::string ResidueLines(const Row& row, ScoreSet shown = {});

// Where a JSON string literal goes: a document, or inside an HTML
// <script> element, where '<', '>' and '&' are \u003c, \u003e and \u0026
// (so neither "</script" nor "<!--" can appear), U+2028, U+2029 and
// U+FFFD are escaped too, and \b, \f are \u0008, \u000c.
enum class JsonPlace : std::uint8_t { kDocument, kScript };

// A JSON string literal. Valid UTF-8 passes through; quotes, backslash and
// control characters are escaped; each byte that is not part of a valid
// UTF-8 sequence becomes \ufffd.
std::string JsonString(std::string_view text, JsonPlace place = JsonPlace::kDocument);
// %.17g, which reads back to the same double; null for NaN or infinity.
std::string JsonNumber(double value);

// {"reference": ..., "options": {...}, "results": [   (without a line end)
std::string JsonHead(const std::string& reference, const RunOptions& options);
// One result object; first selects whether a separating comma precedes it.
std::string JsonResult(const Row& row, bool first, ScoreSet shown = {});
// ]}\n, closing the document JsonHead opened.
std::string JsonTail();

// JSON Lines: the head's reference and options as the first line, then a
// line per result, each the object JsonResult writes, without line breaks
// inside. Lines of several runs concatenated still read as one.
std::string JsonLinesHead(const std::string& reference, const RunOptions& options);
std::string JsonLine(const Row& row, ScoreSet shown = {});

}  // namespace quorel::results
