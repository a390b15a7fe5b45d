#include "report/html.h"

#include <cmath>
#include <cstdio>

#include "report/assets.h"
#include "report/chart.h"
#include "report/escape.h"
#include "results/figures.h"
#include "results/tables.h"

namespace quorel::report {

using results::FixedOrDash;

namespace {

constexpr const char* kAngstrom = "\xC3\x85";

// The threshold as given: a tiny one keeps its digits rather than
// showing as 0.
std::string ThresholdText(double threshold, int decimals) {
  if (threshold == 0 || !(std::fabs(threshold) < 1e-3)) return CompactNumber(threshold, decimals);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", threshold);
  return buf;
}

std::string ChainText(const std::string& chain) {
  return chain.find_first_not_of(' ') == std::string::npos ? "_" : chain;
}

std::string ResidueText(const results::ResidueRef& r) {
  if (!r.present) return "-";
  std::string number = std::to_string(r.number);
  if (r.icode != ' ' && r.icode != '\0') number += r.icode;
  return ChainText(r.chain) + ":" + r.name + number;
}

// The summary row as the table shows it: the TSV's figures, as text.
std::string SummaryRowJson(const results::Row& r) {
  std::string list;
  for (const results::MutationRow& m : r.mutations) list += (list.empty() ? "" : " ") + m.notation;
  std::string o = "[" + ScriptJsonString(r.target) + "," + std::to_string(r.model) + "," +
                  ScriptJsonString(r.ok ? "ok" : "error");
  for (const results::TargetFigure& f : results::kTargetFigures)
    if (f.label && !f.after_error) o += "," + ScriptJsonString(results::FigureText(r, f));
  o += "," + ScriptJsonString(r.has_alignment && !list.empty() ? list : "-");
  o += "," + ScriptJsonString(r.error.empty() ? "-" : r.error);
  for (const results::TargetFigure& f : results::kTargetFigures)
    if (f.label && f.after_error) o += "," + ScriptJsonString(results::FigureText(r, f));
  return o + "]";
}

std::string Cell(std::string_view tag, std::string_view text, std::string_view cls = {}) {
  std::string o = "<" + std::string(tag);
  if (!cls.empty()) o += " class=\"" + std::string(cls) + "\"";
  return o + ">" + MarkupText(text) + "</" + std::string(tag) + ">";
}

}  // namespace

std::string TargetBodyHtml(const results::Row& r, const ReportHead& head, bool with_view) {
  std::string o = "<div class=\"chart\">" + TargetChartSvg(r, head.threshold) + "</div>";
  o += "<table class=\"facts\">";
  const auto fact = [&](std::string_view name, std::string_view value) {
    o += "<tr>" + Cell("th", name) + Cell("td", value) + "</tr>";
  };
  fact("status", r.ok ? "ok" : "error: " + r.error);
  if (r.has_alignment) {
    fact("aligned pairs", std::to_string(r.aligned));
    fact("identity", FixedOrDash(r.identity(), 4));
    fact("residues (target / reference)",
         std::to_string(r.target_residues) + " / " + std::to_string(r.reference_residues));
  }
  if (r.has_fit) {
    fact("global RMSD", FixedOrDash(r.rmsd, 3) + " " + kAngstrom);
    fact("fit atoms", std::to_string(r.fitted_atoms) + " (" + head.fit +
                          (head.exclude_mutated ? ", mutated residues left out" : "") + ")");
    std::string rot;
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) rot += (k ? "  " : "") + FixedOrDash(r.motion.R.m[i][k], 6);
      rot += i < 2 ? "\n" : "";
    }
    o += "<tr>" + Cell("th", "rotation R") + "<td><pre>" + MarkupText(rot) + "</pre></td></tr>";
    fact("translation t (" + std::string(kAngstrom) + ")", FixedOrDash(r.motion.t.x, 4) + "  " +
                                                               FixedOrDash(r.motion.t.y, 4) + "  " +
                                                               FixedOrDash(r.motion.t.z, 4));
  }
  o += "</table>";

  o += "<h3>Mutations: " + std::to_string(r.mutations.size()) + "</h3>";
  if (!r.mutations.empty()) {
    o += "<table class=\"mutations\"><thead><tr><th>mutation</th><th>reference</th><th>target</th>"
         "<th>local RMSD (\xC3\x85)</th><th>window RMSD (\xC3\x85)</th></tr></thead><tbody>";
    for (const results::MutationRow& m : r.mutations)
      o += "<tr>" + Cell("td", m.notation, "notation") + Cell("td", ResidueText(m.reference)) +
           Cell("td", ResidueText(m.target)) + Cell("td", FixedOrDash(m.local_rmsd, 3), "num") +
           Cell("td", FixedOrDash(m.window_rmsd, 3) + (m.window_shifted ? " (shifted)" : ""), "num") +
           "</tr>";
    o += "</tbody></table>";
  }

  std::size_t beyond = 0;
  std::string items;
  constexpr std::size_t kListed = 500;
  for (const results::ResidueRow& c : r.residues) {
    if (!(std::isfinite(c.rmsd) && c.rmsd > head.threshold)) continue;
    if (++beyond > kListed) continue;
    items += "<li>" +
             MarkupText(ResidueText(c.reference) + " / " + ResidueText(c.target) + " " +
                        FixedOrDash(c.rmsd, 3) + " " + kAngstrom) +
             "</li>";
  }
  o += "<h3>Residues beyond " + MarkupText(CompactNumber(head.threshold, 3)) + " " + kAngstrom +
       " (per-residue RMSD): " + std::to_string(beyond) + "</h3>";
  if (beyond > 0) {
    o += "<ul class=\"beyond\">" + items + "</ul>";
    if (beyond > kListed)
      o += "<p>and " + std::to_string(beyond - kListed) + " more (see the per-residue table)</p>";
  }
  if (!r.warnings.empty()) {
    o += "<h3>Warnings: " + std::to_string(r.warnings.size()) + "</h3><ul class=\"warnings\">";
    for (const std::string& w : r.warnings) o += Cell("li", w);
    o += "</ul>";
  }
  if (with_view)
    o += "<p><button type=\"button\" class=\"view3d\">Show the 3D view</button></p><div "
         "class=\"viewer\"></div>";
  return o;
}

HtmlReport::HtmlReport(ReportHead head, std::string_view viewer_script)
    : head_(std::move(head)), viewer_(viewer_script) {}

void HtmlReport::add(const results::Row& r, std::string_view view_json) {
  const std::string i = std::to_string(rows_);
  const bool with_view = !viewer_.empty() && !view_json.empty();
  sections_ +=
      "<section class=\"target\" id=\"t" + i + "\" data-i=\"" + i + "\"><h2><a href=\"#t" + i + "\">" +
      MarkupText(r.target) + "</a>" +
      (r.model != 1 || head_.models == "all"
           ? " <span class=\"model\">model " + std::to_string(r.model) + "</span>"
           : "") +
      " <span class=\"status " + (r.ok ? "ok\">ok" : "error\">error") + "</span>" +
      (r.has_fit ? " <span class=\"rmsd\">RMSD " + FixedOrDash(r.rmsd, 3) + " " + kAngstrom + "</span>"
                 : "") +
      "</h2><div class=\"body\"><p class=\"pending\">drawn when shown</p></div>"
      "<script type=\"text/x-quorel-body\">" +
      TargetBodyHtml(r, head_, with_view) + "</script>";
  // The view's JSON has every '<' escaped (ScriptJsonString), so it cannot end the element.
  if (with_view)
    sections_ += "<script type=\"application/json\" class=\"view\">" + std::string(view_json) + "</script>";
  sections_ += "</section>\n";
  summary_rows_ += (rows_ ? ",\n" : "\n") + SummaryRowJson(r);
  if (r.has_fit) rmsds_.push_back(r.rmsd);
  failed_ += r.ok ? 0 : 1;
  ++rows_;
}

std::string HtmlReport::finish() const {
  const std::string ref = MarkupText(head_.reference);
  std::string o =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
      "script-src 'unsafe-inline'" +
      std::string(viewer_.empty() ? "" : " 'unsafe-eval'; worker-src blob:") +
      "; img-src data: blob:\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<link rel=\"icon\" href=\"data:,\"><title>Quorel report: " +
      ref + "</title><style>" + std::string(PageStyle()) + "</style></head>\n<body>";
  o += "<header><h1>Quorel batch report</h1><p>reference <code>" + ref + "</code> \xC2\xB7 fit " +
       MarkupText(head_.fit) + (head_.exclude_mutated ? " (mutated residues left out)" : "") +
       " \xC2\xB7 local window " + std::to_string(head_.window) + " \xC2\xB7 models " +
       MarkupText(head_.models) + " \xC2\xB7 threshold " + MarkupText(ThresholdText(head_.threshold, 3)) +
       " " + kAngstrom + "</p></header>\n";
  o += "<section id=\"summary\"><h2>Summary</h2><p class=\"counts\"><span id=\"count-rows\">" +
       std::to_string(rows_) +
       " rows</span> \xC2\xB7 <span id=\"count-compared\">compared: " + std::to_string(rows_ - failed_) +
       "</span> \xC2\xB7 <span id=\"count-failed\">failed: " + std::to_string(failed_) +
       "</span></p><figure class=\"histogram\">" + HistogramSvg(rmsds_, head_.threshold) +
       "<figcaption>Global RMSD of each compared target</figcaption></figure>";
  o += "<div class=\"controls\"><label>Name <input id=\"filter-name\" type=\"search\" "
       "placeholder=\"part of a name\"></label> <label>Status <select id=\"filter-status\"><option "
       "value=\"\">all</option><option value=\"ok\">ok</option><option "
       "value=\"error\">error</option></select></label>"
       " <span id=\"shown\"></span></div>";
  o += "<div class=\"table-wrap\"><table id=\"targets\"><thead><tr>";
  // The summary row's columns (SummaryRowJson), numbered for sorting.
  int col = 0;
  const auto th = [&](const std::string& label, const char* type) {
    o += "<th data-col=\"" + std::to_string(col++) + "\" data-type=\"" + type +
         "\" aria-sort=\"none\" tabindex=\"0\">" + label + "</th>";
  };
  const auto figures = [&](bool after_error) {
    for (const results::TargetFigure& f : results::kTargetFigures)
      if (f.label && f.after_error == after_error)
        th(std::string(f.label) + (*f.unit ? std::string(" (") + f.unit + ")" : ""), "num");
  };
  th("target", "text");
  th("model", "num");
  th("status", "text");
  figures(false);
  th("mutation list", "text");
  th("error", "text");
  figures(true);
  o += "</tr></thead><tbody></tbody></table></div></section>\n<main id=\"targets-detail\">\n" + sections_ +
       "</main>\n";
  o += "<script type=\"application/json\" id=\"quorel-summary\">{\"reference\":" +
       ScriptJsonString(head_.reference) + ",\"threshold\":" + ThresholdText(head_.threshold, 6) +
       ",\"rows\":[" + summary_rows_ + "]}</script>\n";
  if (!viewer_.empty()) {
    o += "<script type=\"application/json\" id=\"quorel-reference-view\">" +
         (reference_view_.empty() ? std::string("null") : reference_view_) + "</script>\n<script>" +
         InlineScript(viewer_) + "</script>\n";
  }
  o += "<script>" + std::string(PageScript()) + "</script>\n</body></html>\n";
  return o;
}

}  // namespace quorel::report
