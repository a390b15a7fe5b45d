/*
 * Draws the report's charts as SVG text: deviations along the alignment, lDDT along the alignment,
 * and a histogram. A chart function opens the svg element, appends shapes in painting order, where
 * later ones cover earlier ones, and closes the element itself. The two alignment charts take
 * their geometry from a ChartFrame; ChainSegments cuts the row into chain pairs and SeriesPath
 * turns each piece into path data. ValueTicks chooses the value axes, and ThinLabels leaves out
 * labels that would collide, judging by the widths that TextWidth estimates.
 */
#include "report/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "report/escape.h"
#include "results/tables.h"

namespace quorel::report {

using results::FixedOrDash;

namespace {

// Pixel coordinates with one decimal: enough for a screen, and short.
std::string Px(double v) { return CompactNumber(v, 1); }

// The leading space lets calls be chained straight after a tag name.
std::string Attr(const char* name, double v) { return std::string(" ") + name + "=\"" + Px(v) + "\""; }

// extra goes into the tag as it stands, so it must bring its own leading space and be valid
// attribute text; only text passes through MarkupText.
std::string Text(double x, double y, std::string_view text, const char* anchor = "middle",
                 const std::string& extra = "") {
  return "<text" + Attr("x", x) + Attr("y", y) + " text-anchor=\"" + anchor + "\"" + extra + ">" +
         MarkupText(text) + "</text>";
}

// style is inserted unescaped. Callers pass an empty one when the enclosing g element sets the
// stroke, which the line then inherits.
std::string Line(double x1, double y1, double x2, double y2, const std::string& style) {
  return "<line" + Attr("x1", x1) + Attr("y1", y1) + Attr("x2", x2) + Attr("y2", y2) + " " + style + "/>";
}

// Leaves the svg element open, so the caller must append the closing tag on every return path. The
// white rectangle comes first so that everything later is painted over it.
std::string SvgOpen(double width, double height, std::string_view label) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + Px(width) + " " + Px(height) +
         "\" width=\"" + Px(width) + "\" height=\"" + Px(height) +
         "\" font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\" font-size=\"11\" role=\"img\" "
         "aria-label=\"" +
         MarkupText(label) + "\"><title>" + MarkupText(label) + "</title><rect width=\"" + Px(width) +
         "\" height=\"" + Px(height) + "\" fill=\"#ffffff\"/>";
}

// A round step, mantissa times ten to the exponent (mantissa 1, 2 or 5).
struct RoundStep {
  // Kept as two integers so that times can work from whole numbers and ValueTicks can read the
  // number of decimals off the exponent.
  int mantissa = 1, exponent = 0;
  // k steps: divided by an exact power of ten where there is one, so that
  // 3 x 0.2 is 0.6, not 0.6000000000000001.
  double times(std::int64_t k) const {
    const double j = static_cast<double>(k * mantissa);
    // Powers of ten up to 10^22 are exact in a double, so only the division rounds: mantissa 2,
    // exponent -1 and k = 3 give 6 / 10.
    if (exponent < 0 && exponent >= -22) return j / std::pow(10.0, -exponent);
    return j * std::pow(10.0, exponent);
  }
};

// The smallest round step of at least raw; 1 for raw not positive and finite.
RoundStep RoundStepOf(double raw) {
  // The negated comparison also catches NaN, which a test for raw <= 0 would let through.
  if (!(raw > 0) || !std::isfinite(raw)) return {};
  const int e = static_cast<int>(std::floor(std::log10(raw)));
  // For raw = 0.21, e is -1; 0.1 and 0.2 are too small and 0.5 is taken. For raw = 7, e is 0 and
  // even 5 is too small, so the result is 10. The 1e-12 slack keeps 0.2 plus rounding noise from
  // jumping to 0.5.
  for (int m : {1, 2, 5})
    if (RoundStep{m, e}.times(1) >= raw * (1 - 1e-12)) return {m, e};
  return {1, e + 1};
}

double NiceStep(double raw) { return RoundStepOf(raw).times(1); }

// A value in running text: two decimals, or two significant digits where
// decimals would show 0 or a long row of digits.
std::string ShortValue(double v) {
  // 1234567 lies past the upper bound and becomes 1.2e+06; 0.004 lies below the lower one and is
  // shown as 0.004 instead of being rounded to two decimals.
  if (v == 0 || !std::isfinite(v) || (std::fabs(v) >= 0.01 && std::fabs(v) < 1e6)) return CompactNumber(v, 2);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2g", v);
  return buf;
}

// An empty name counts as blank too, since find_first_not_of then returns npos; ChainName shows
// both as an underscore so that chain labels are never left without a name.
bool Blank(const std::string& chain) { return chain.find_first_not_of(' ') == std::string::npos; }
std::string ChainName(const std::string& chain) { return Blank(chain) ? "_" : chain; }

// A column without coordinates on a side that has a residue: declared
// but unmodelled, or facing such a residue or a chain break.
bool Unmodelled(const results::ResidueRow& r) {
  return r.status == ColumnStatus::kUnmodelled || r.status == ColumnStatus::kUnmatched;
}

// Consecutive columns of one chain pair: [begin, end).
struct Segment {
  std::size_t begin = 0, end = 0;
  std::string reference, target;
};

// A column starts a new segment only when a side that is present names a different chain from the
// one already recorded; gaps do not break a segment. Columns A/X, gap/X, B/X give [0, 2) with A
// and X, then [2, 3) with B and X. The segments cover all columns in order, without overlap.
std::vector<Segment> ChainSegments(const results::Row& row) {
  std::vector<Segment> out;
  bool has_ref = false, has_target = false;
  for (std::size_t c = 0; c < row.residues.size(); ++c) {
    const results::ResidueRow& r = row.residues[c];
    const bool breaks = out.empty() ||
                        (r.reference.present && has_ref && r.reference.chain != out.back().reference) ||
                        (r.target.present && has_target && r.target.chain != out.back().target);
    if (breaks) {
      out.push_back({c, c, "", ""});
      // Without this reset the new segment would keep its empty names, and the next present
      // residue would seem to change chain.
      has_ref = has_target = false;
    }
    // Each side takes its name from the first present residue in the segment; a side that has none
    // keeps an empty name.
    Segment& s = out.back();
    s.end = c + 1;
    if (r.reference.present && !has_ref) s.reference = r.reference.chain, has_ref = true;
    if (r.target.present && !has_target) s.target = r.target.chain, has_target = true;
  }
  return out;
}

// Path data of one series over [begin, end): breaks at missing values;
// more columns than two per pixel are reduced to each pixel's lowest and
// highest value, so the path stays as long as the plot is wide.
std::string SeriesPath(const results::Row& row, const Segment& seg, double results::ResidueRow::*value,
                       const ChartFrame& f, double ymax) {
  const std::size_t n = row.residues.size();
  // Values outside 0 to ymax are drawn at the edge of the plot. ymax must be above 0, since it
  // divides.
  const auto y_of = [&](double v) {
    return f.plot_bottom() - std::clamp(v, 0.0, ymax) / ymax * (f.plot_bottom() - f.plot_top());
  };
  std::string d;
  // While pen is false the next point opens a new subpath with M; clearing it is how a missing
  // value becomes a break in the line.
  bool pen = false;
  const auto point = [&](double x, double v) {
    d += (pen ? "L" : "M") + Px(x) + " " + Px(y_of(v));
    pen = true;
  };
  // With the first and last column 99 pixels apart this is 100, so up to 200 columns are drawn
  // point by point and longer segments are reduced.
  const double pixels = f.column_x(seg.end - 1, n) - f.column_x(seg.begin, n) + 1;
  if (static_cast<double>(seg.end - seg.begin) <= 2 * pixels) {
    for (std::size_t c = seg.begin; c < seg.end; ++c) {
      const double v = row.residues[c].*value;
      if (std::isfinite(v))
        point(f.column_x(c, n), v);
      else
        pen = false;
    }
    return d;
  }
  std::size_t c = seg.begin;
  while (c < seg.end) {
    // Columns are grouped by whole pixel. The inner loop first tests this same column against its
    // own pixel, so it takes at least one column and the outer loop moves on.
    const double px = std::floor(f.column_x(c, n));
    // hi starts at minus infinity, so hi >= lo holds after the loop only if the pixel had a finite
    // value.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    bool gap = false;
    for (; c < seg.end && std::floor(f.column_x(c, n)) == px; ++c) {
      const double v = row.residues[c].*value;
      if (std::isfinite(v))
        lo = std::min(lo, v), hi = std::max(hi, v);
      else
        gap = true;
    }
    if (hi >= lo) {
      // Highest and lowest value at one x make a vertical stroke, so a peak one column wide
      // survives the reduction: values 1, 4, 2 give points at 4 and 1.
      point(px + 0.5, hi);
      if (lo < hi) point(px + 0.5, lo);
    }
    // A missing value anywhere in the pixel breaks the line after that pixel, even when finite
    // values follow it within the pixel.
    if (gap) pen = false;
  }
  return d;
}

std::string MutationText(const results::MutationRow& m) {
  return m.notation + " " +
         (std::isfinite(m.local_rmsd) ? FixedOrDash(m.local_rmsd, 2) + " \xC3\x85" : "n/a");
}

// Alignment column of each mutation: the column whose reference and
// target residues are the mutation's.
std::vector<std::size_t> MutationColumns(const results::Row& row) {
  // Holds one entry per mutation, found or not, because MutationLabels indexes both lists with the
  // same k. An entry equal to the number of columns means that no column matched, so callers
  // compare before using it.
  std::vector<std::size_t> cols;
  std::size_t c = 0;
  for (const results::MutationRow& m : row.mutations) {
    const auto same = [](const results::ResidueRef& a, const results::ResidueRef& b) {
      return a.present && b.present && a.chain == b.chain && a.number == b.number && a.icode == b.icode;
    };
    std::size_t found = row.residues.size();
    // Mutations come in column order; search on from the last one, then from the start.
    for (std::size_t k = 0; k < row.residues.size() && found == row.residues.size(); ++k) {
      // With 10 columns and the last match at 7, the search visits 7, 8, 9 and then 0 to 6. A row
      // without columns never enters the loop, so the modulo does not divide by zero.
      const std::size_t at = (c + k) % row.residues.size();
      const results::ResidueRow& r = row.residues[at];
      if (r.mutated && same(r.reference, m.reference) && same(r.target, m.target)) found = at;
    }
    cols.push_back(found);
    if (found < row.residues.size()) c = found;
  }
  return cols;
}

std::string Legend(const ChartFrame& f, double threshold, bool pruned) {
  struct Item {
    std::string label;
    std::string swatch;  // drawn at (x, y) in a 22 x 10 box
  };
  const std::string t = "threshold " + ShortValue(threshold) + " \xC3\x85";
  // The second string is either the stroke attributes of a line or a bare fill colour; the drawing
  // loop tells them apart by a leading "#".
  std::vector<std::pair<std::string, std::string>> items = {
      {"per-residue RMSD", std::string("stroke=\"") + colour::kRmsd + "\" stroke-width=\"2\""},
      {"CA deviation",
       std::string("stroke=\"") + colour::kCa + "\" stroke-width=\"2\" stroke-dasharray=\"5 3\""},
      {"mutation", std::string("stroke=\"") + colour::kMutation + "\" stroke-width=\"2\""},
      {t, std::string("stroke=\"") + colour::kThreshold + "\" stroke-width=\"1.5\" stroke-dasharray=\"2 2\""},
      {"gap or unpaired", colour::kGap},
      {"unmodelled", colour::kUnmodelled}};
  if (pruned) items.emplace_back("dropped by the pruned fit", colour::kPruned);
  std::string out = "<g class=\"legend\">";
  double x = f.plot_left();
  const double y = 14;
  for (const auto& [label, style] : items) {
    if (style[0] == '#')  // a shade's colour
      out += "<rect" + Attr("x", x) + Attr("y", y - 8) + " width=\"22\" height=\"10\" fill=\"" + style +
             "\" fill-opacity=\"0.35\"/>";
    else
      out += Line(x, y - 3, x + 22, y - 3, style);
    out += Text(x + 27, y, label, "start");
    // The label starts 27 pixels in, after the 22 pixel swatch, and 18 pixels separate the items:
    // a label estimated at 60 pixels moves x by 105.
    x += 27 + TextWidth(label, f.font) + 18;
  }
  return out + "</g>";
}

// The axis colour of every chart.
constexpr const char* kAxisStyle = "stroke=\"#333333\" stroke-width=\"1\"";

// A chart's two axes and the vertical axis's name, turned along it.
std::string PlotAxes(const ChartFrame& f, std::string_view y_label) {
  // The same point serves as text position and rotation centre, so the label turns in place;
  // another centre would also move it.
  const double label_x = f.plot_left() - 40, mid_y = (f.plot_top() + f.plot_bottom()) / 2;
  return Line(f.plot_left(), f.plot_bottom(), f.plot_right(), f.plot_bottom(), kAxisStyle) +
         Line(f.plot_left(), f.plot_top(), f.plot_left(), f.plot_bottom(), kAxisStyle) +
         Text(label_x, mid_y, y_label, "middle",
              " transform=\"rotate(-90 " + Px(label_x) + " " + Px(mid_y) + ")\"");
}

std::string Message(const ChartFrame& f, std::string_view text) {
  // The limit counts bytes and can cut a multi-byte character in two, so ValidUtf8 is applied to
  // the shortened text and not before.
  std::string shown(text.substr(0, 160));
  if (text.size() > 160) shown += "...";
  return Text((f.plot_left() + f.plot_right()) / 2, (f.plot_top() + f.plot_bottom()) / 2, ValidUtf8(shown),
              "middle", " fill=\"#444444\" font-size=\"13\"");
}

}  // namespace

// Estimates the width without measuring a font: 0.8 em for capitals, m, w and characters beyond
// ASCII, 0.62 em for the rest. "CA 12" at 11 pixels gives (2 x 0.8 + 3 x 0.62) x 11 = 38.06.
double TextWidth(std::string_view text, double font_px) {
  double em = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: counted with its lead
    em += (c >= 'A' && c <= 'Z') || c == 'm' || c == 'w' || c >= 0x80 ? 0.8 : 0.62;
  }
  return em * font_px;
}

// Works greedily from the first candidate, so candidates must come in order of x. A label that
// crosses lo or hi is dropped, not shifted. With a gap of 8, a kept label 20 wide at x = 100 ends
// at 110, so the next one of that width needs x of at least 128.
std::vector<Tick> ThinLabels(const std::vector<Tick>& candidates, double font_px, double gap, double lo,
                             double hi) {
  std::vector<Tick> kept;
  double last_end = -std::numeric_limits<double>::infinity();
  for (const Tick& t : candidates) {
    const double w = TextWidth(t.label, font_px);
    const double start = t.x - w / 2, end = t.x + w / 2;
    if (start < lo || end > hi || start < last_end + gap) continue;
    kept.push_back(t);
    last_end = end;
  }
  return kept;
}

// The last value returned is the axis maximum that the charts divide by. For max 4.2 and max_count
// 6, the raw step 0.84 is rounded up to 1, reach is about 4.2, and n = 5 gives the ticks 0 to 5.
ValueScale ValueTicks(double max, int max_count) {
  constexpr double kLargest = std::numeric_limits<double>::max();
  // Zero, negative values and NaN all become 1; the next line brings infinity down to the largest
  // double.
  if (!(max > 0)) max = 1;
  max = std::min(max, kLargest);
  // At least 2, because the step is max divided by max_count - 1.
  max_count = std::clamp(max_count, 2, kMaxValueTicks);
  const RoundStep step = RoundStepOf(max / (max_count - 1));
  // The fewest steps that reach max; NaN (a step that underflowed) takes the most.
  const double reach = max * (1 - 1e-12) / step.times(1);
  std::int64_t n = max_count - 1;
  if (reach <= 1)
    n = 1;
  else if (reach < static_cast<double>(n))
    n = static_cast<std::int64_t>(std::ceil(reach));
  ValueScale scale;
  for (std::int64_t k = 0; k <= n; ++k) {
    const double v = step.times(k);
    // A tick beyond the range of a double is replaced by the largest one and ends the list, so the
    // axis maximum stays finite.
    scale.values.push_back(std::isfinite(v) ? v : kLargest);
    if (!std::isfinite(v)) break;
  }
  // Tick values are j steps for whole j up to n x mantissa: as many
  // decimals as the step has, or that many significant digits, tell them apart.
  const bool fixed = step.exponent >= -4 && scale.values.back() < 1e15;
  const int digits = std::max(2, static_cast<int>(std::to_string(n * step.mantissa).size()));
  for (double v : scale.values) {
    if (fixed) {
      // A step of 0.2 has exponent -1 and gets one decimal; a step of 20 has exponent 1 and gets
      // none.
      scale.labels.push_back(CompactNumber(v, std::max(0, -step.exponent)));
      continue;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    scale.labels.emplace_back(buf);
  }
  return scale;
}

std::vector<Tick> ColumnTicks(const results::Row& row, const ChartFrame& f) {
  const std::size_t n = row.residues.size();
  if (n == 0) return {};
  std::size_t widest = 1;
  for (const results::ResidueRow& r : row.residues)
    if (r.reference.present) widest = std::max(widest, std::to_string(r.reference.number).size());
  // Room reserved for each label: at a font of 11, three digits need 3 x 0.62 x 11 + 8 = 28.46
  // pixels. A minus sign counts like a digit.
  const double room = TextWidth(std::string(widest, '0'), f.font) + 8;
  const double plot = f.plot_right() - f.plot_left();
  // The factor 1.5 lifts the step past its own value before it is rounded up, so the steps run 1,
  // 2, 5, 10, 20, 50 and so on.
  for (std::int64_t step = 1;; step = static_cast<std::int64_t>(NiceStep(static_cast<double>(step) * 1.5))) {
    std::vector<Tick> candidates;
    for (std::size_t c = 0; c < n; ++c) {
      // Gaps and residues with an insertion code get no tick, so the number 52 is not shown again
      // for 52A.
      const results::ResidueRef& r = row.residues[c].reference;
      if (r.present && r.icode == ' ' && r.number % step == 0)
        candidates.push_back({f.column_x(c, n), std::to_string(r.number)});
    }
    // Number 0 is a multiple of every step, so a 0 repeated in many chains could keep the count
    // too high forever; the bound on step ends the search. Ticks need not be evenly spaced, so
    // ThinLabels still removes those that collide.
    if (static_cast<double>(candidates.size()) * room <= plot || step > (std::int64_t{1} << 40))
      return ThinLabels(candidates, f.font, 8, 0, f.width);
  }
}

std::vector<PlacedLabel> MutationLabels(const results::Row& row, const ChartFrame& f) {
  const std::vector<std::size_t> cols = MutationColumns(row);
  std::vector<PlacedLabel> out;
  // The right end of the last label placed in each of the two rows; minus infinity lets the first
  // label in.
  double row_end[2] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (std::size_t k = 0; k < row.mutations.size(); ++k) {
    if (cols[k] >= row.residues.size()) continue;
    const std::string text = MutationText(row.mutations[k]);
    const double w = TextWidth(text, f.font);
    // The label is pulled inside the chart, so near an edge it is no longer centred on its column.
    const double x = std::clamp(f.column_x(cols[k], row.residues.size()), w / 2 + 1, f.width - w / 2 - 1);
    for (int r = 0; r < 2; ++r) {
      // The first row with 6 free pixels takes the label. If neither has them the label is left
      // out, though TargetChartSvg still draws the marker line of that mutation.
      if (x - w / 2 >= row_end[r] + 6) {
        out.push_back({k, x, r, text});
        row_end[r] = x + w / 2;
        break;
      }
    }
  }
  return out;
}

std::string TargetChartSvg(const results::Row& row, double threshold) {
  const ChartFrame f;
  const std::size_t n = row.residues.size();
  std::string s = SvgOpen(f.width, f.height,
                          "Deviation along the alignment: " + row.target +
                              (row.model != 1 ? " model " + std::to_string(row.model) : ""));
  s += Legend(f, threshold, row.scores.prune);
  s += PlotAxes(f, "deviation (\xC3\x85)");
  s +=
      Text((f.plot_left() + f.plot_right()) / 2, f.height - 8, "reference residue number (alignment column)");
  // Has to return before the column width is computed, which divides by n.
  if (n == 0) {
    s += Message(f, row.ok ? "no aligned residues" : "not compared: " + row.error);
    return s + "</svg>\n";
  }

  double top_value = 0;
  // Missing deviations are skipped, so a row without a finite value also counts as flat.
  for (const results::ResidueRow& r : row.residues)
    for (double v : {r.rmsd, r.ca_deviation})
      if (std::isfinite(v)) top_value = std::max(top_value, v);
  // Room above the highest line; all zero (a self-comparison) gives the
  // axis of [0, max(threshold, 1)].
  const bool flat = !(top_value > 0);
  if (flat) top_value = 1;
  if (std::isfinite(threshold) && threshold > 0) top_value = std::max(top_value, threshold);
  // A highest value of 3 with threshold 4 gives 4.2 and an axis up to 5. A flat chart skips the
  // extra 5 percent, so with threshold 4 its axis ends at 4.
  const ValueScale yt = ValueTicks(flat ? top_value : top_value * 1.05, 6);
  const double ymax = yt.values.back();
  const auto y_of = [&](double v) { return f.plot_bottom() - v / ymax * (f.plot_bottom() - f.plot_top()); };

  // Shading first, so lines and markers lie on top: runs of gap columns
  // in grey, of columns without coordinates in sky blue.
  const double col_w = (f.plot_right() - f.plot_left()) / static_cast<double>(n);
  // Draws one rectangle for each run of columns that in_run accepts. The minimum width of 1 pixel
  // keeps a single column visible in a long alignment.
  const auto shade = [&](const char* fill, const char* cls, auto in_run) {
    s += "<g class=\"" + std::string(cls) + "\" fill=\"" + fill + "\" fill-opacity=\"0.35\">";
    for (std::size_t c = 0; c < n;) {
      if (!in_run(row.residues[c])) {
        ++c;
        continue;
      }
      std::size_t e = c;
      while (e < n && in_run(row.residues[e])) ++e;
      const double x0 = f.plot_left() + static_cast<double>(c) * col_w;
      s += "<rect" + Attr("x", x0) + Attr("y", f.plot_top()) +
           Attr("width", std::max(static_cast<double>(e - c) * col_w, 1.0)) +
           Attr("height", f.plot_bottom() - f.plot_top()) + "/>";
      c = e;
    }
    s += "</g>";
  };
  // Unmodelled columns are excluded here because they get their own shade next; a column never
  // receives both.
  shade(colour::kGap, "gaps", [](const results::ResidueRow& r) { return !r.aligned && !Unmodelled(r); });
  shade(colour::kUnmodelled, "unmodelled", Unmodelled);
  // Only a value of exactly 1.0 counts as pruned, so NaN leaves the column unshaded.
  if (row.scores.prune)
    shade(colour::kPruned, "pruned", [](const results::ResidueRow& r) { return r.pruned == 1.0; });

  // Zero gets no grid line, as the axis already runs there. The lines take their stroke from this
  // group.
  s += "<g stroke=\"#e0e0e0\" stroke-width=\"1\">";
  for (double v : yt.values)
    if (v > 0) s += Line(f.plot_left(), y_of(v), f.plot_right(), y_of(v), "");
  s += "</g><g class=\"yticks\">";
  // The y of SVG text is its baseline, so 4 pixels are added to bring the digits level with the
  // grid line.
  for (std::size_t k = 0; k < yt.values.size(); ++k)
    s += Text(f.plot_left() - 5, y_of(yt.values[k]) + 4, yt.labels[k], "end");
  s += "</g>";

  const std::vector<Segment> segments = ChainSegments(row);
  std::vector<Tick> chain_labels;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    const Segment& seg = segments[k];
    // The first segment begins at the axis, so separators are needed only from the second one on.
    if (k > 0) {
      const double x = f.plot_left() + static_cast<double>(seg.begin) * col_w;
      s += Line(x, f.plot_top(), x, f.plot_bottom(), "stroke=\"#555555\" stroke-width=\"1\"");
    }
    const std::string label =
        "target chain " + ChainName(seg.target) + " \xE2\x86\x92 reference chain " + ChainName(seg.reference);
    // A Tick holds the centre of its label; adding half the width makes the text begin 4 pixels
    // right of the start of the segment.
    chain_labels.push_back(
        {f.plot_left() + static_cast<double>(seg.begin) * col_w + 4 + TextWidth(label, f.font) / 2, label});
  }
  if (std::isfinite(threshold) && threshold > 0)
    s += Line(
        f.plot_left(), y_of(threshold), f.plot_right(), y_of(threshold),
        std::string("stroke=\"") + colour::kThreshold + "\" stroke-width=\"1.5\" stroke-dasharray=\"2 2\"");

  const std::vector<std::size_t> mcols = MutationColumns(row);
  s += "<g stroke=\"" + std::string(colour::kMutation) + "\" stroke-width=\"1.5\" stroke-opacity=\"0.8\">";
  // An entry equal to n belongs to a mutation without a column and draws no marker.
  for (std::size_t c : mcols)
    if (c < n) s += Line(f.column_x(c, n), f.plot_top() - 6, f.column_x(c, n), f.plot_bottom(), "");
  s += "</g>";

  // Each segment has paths of its own, so no line joins the values of two chain pairs. The CA path
  // comes first and the RMSD path is painted over it.
  for (const Segment& seg : segments) {
    const std::string ca = SeriesPath(row, seg, &results::ResidueRow::ca_deviation, f, ymax);
    const std::string rmsd = SeriesPath(row, seg, &results::ResidueRow::rmsd, f, ymax);
    if (!ca.empty())
      s += "<path d=\"" + ca + "\" fill=\"none\" stroke=\"" + colour::kCa +
           "\" stroke-width=\"1.5\" stroke-dasharray=\"5 3\" stroke-linejoin=\"round\"/>";
    if (!rmsd.empty())
      s += "<path d=\"" + rmsd + "\" fill=\"none\" stroke=\"" + colour::kRmsd +
           "\" stroke-width=\"1.5\" stroke-linejoin=\"round\"/>";
  }

  s += "<g class=\"chains\" fill=\"#333333\">";
  for (const Tick& t : ThinLabels(chain_labels, f.font, 8, f.plot_left(), f.plot_right()))
    s += Text(t.x, f.plot_top() + 13, t.label);
  s += "</g><g class=\"mutations\" fill=\"" + std::string(colour::kMutation) + "\">";
  // Rows 0 and 1 have their baselines at 34 and 46.
  for (const PlacedLabel& p : MutationLabels(row, f)) s += Text(p.x, 34 + 12 * p.row, p.text);
  s += "</g><g class=\"xticks\">";
  for (const Tick& t : ColumnTicks(row, f)) {
    s += Line(t.x, f.plot_bottom(), t.x, f.plot_bottom() + 4, kAxisStyle);
    s += Text(t.x, f.plot_bottom() + 16, t.label);
  }
  s += "</g>";
  bool any = false;
  for (const results::ResidueRow& r : row.residues)
    any = any || std::isfinite(r.rmsd) || std::isfinite(r.ca_deviation);
  // A failed comparison that still has finite values shows its curves with the error over them;
  // without any finite value only the message replaces the curves.
  if (!any)
    s += Message(f, row.ok ? "no finite deviation" : "not compared: " + row.error);
  else if (!row.ok)
    s += Message(f, "comparison failed: " + row.error);
  return s + "</svg>\n";
}

// Uses the same segments, ticks and mutation columns as TargetChartSvg but a fixed value axis from
// 0 to 1, so the charts of different targets can be compared directly.
std::string LddtChartSvg(const results::Row& row) {
  ChartFrame f;
  // Only height and top depart from the default frame; the horizontal fields stay as in
  // TargetChartSvg, so columns line up between the two charts.
  f.height = 150;
  f.top = 16;
  const std::size_t n = row.residues.size();
  std::string s = SvgOpen(f.width, f.height,
                          "Per-residue lDDT along the alignment: " + row.target +
                              (row.model != 1 ? " model " + std::to_string(row.model) : ""));
  s += PlotAxes(f, "lDDT");
  const auto y_of = [&](double v) { return f.plot_bottom() - v * (f.plot_bottom() - f.plot_top()); };
  s += "<g stroke=\"#e0e0e0\" stroke-width=\"1\">";
  for (const double v : {0.25, 0.5, 0.75, 1.0})
    s += Line(f.plot_left(), y_of(v), f.plot_right(), y_of(v), "");
  s += "</g><g class=\"yticks\">";
  for (const double v : {0.0, 0.25, 0.5, 0.75, 1.0})
    s += Text(f.plot_left() - 5, y_of(v) + 4, CompactNumber(v, 2), "end");
  s += "</g>";
  bool any = false;
  for (const results::ResidueRow& r : row.residues) any = any || std::isfinite(r.lddt);
  if (n == 0 || !any) {
    s += Message(f, "no per-residue lDDT");
    return s + "</svg>\n";
  }
  const std::vector<std::size_t> mcols = MutationColumns(row);
  s += "<g stroke=\"" + std::string(colour::kMutation) + "\" stroke-width=\"1.5\" stroke-opacity=\"0.8\">";
  for (const std::size_t c : mcols)
    if (c < n) s += Line(f.column_x(c, n), f.plot_top(), f.column_x(c, n), f.plot_bottom(), "");
  s += "</g>";
  for (const Segment& seg : ChainSegments(row)) {
    // The maximum of 1.0 must agree with y_of above, or the curve would not match the grid lines.
    const std::string path = SeriesPath(row, seg, &results::ResidueRow::lddt, f, 1.0);
    if (!path.empty())
      s += "<path class=\"lddt\" d=\"" + path + "\" fill=\"none\" stroke=\"" + colour::kRmsd +
           "\" stroke-width=\"1.5\" stroke-linejoin=\"round\"/>";
  }
  s += "<g class=\"xticks\">";
  for (const Tick& t : ColumnTicks(row, f)) {
    s += Line(t.x, f.plot_bottom(), t.x, f.plot_bottom() + 4, kAxisStyle);
    s += Text(t.x, f.plot_bottom() + 16, t.label);
  }
  return s + "</g></svg>\n";
}

// The vector forms fill a Histogram and the short forms supply the RMSD caption; all of them end
// in the last overload, which does the drawing.
std::string HistogramSvg(const std::vector<double>& rmsds, double threshold) {
  return HistogramSvg(rmsds, threshold, "global RMSD", "\xC3\x85");
}

std::string HistogramSvg(const std::vector<double>& values, double threshold, const std::string& figure,
                         const std::string& unit) {
  Histogram h;
  for (const double v : values) h.add(v);
  return HistogramSvg(h, threshold, figure, unit);
}

std::string HistogramSvg(const Histogram& rmsds, double threshold) {
  return HistogramSvg(rmsds, threshold, "global RMSD", "\xC3\x85");
}

std::string HistogramSvg(const Histogram& values, double threshold, const std::string& name,
                         const std::string& unit) {
  const std::string figure = unit.empty() ? name : name + " (" + unit + ")";
  const double width = 640, height = 220, left = 52, right = 16, top = 16, bottom = 44, font = 11;
  std::string s = SvgOpen(width, height, "Histogram of " + figure);
  const double pl = left, pr = width - right, pt = top, pb = height - bottom;
  s += Line(pl, pb, pr, pb, kAxisStyle) + Line(pl, pt, pl, pb, kAxisStyle);
  s += Text((pl + pr) / 2, height - 8, figure);
  s +=
      Text(14, (pt + pb) / 2, "targets", "middle", " transform=\"rotate(-90 14 " + Px((pt + pb) / 2) + ")\"");
  // Without values there is no largest one to scale by, so the chart ends here with its axes and a
  // message.
  if (values.count() == 0) {
    s += Text((pl + pr) / 2, (pt + pb) / 2, "no value to show", "middle", " fill=\"#444444\"");
    return s + "</svg>\n";
  }
  // All zero (a self-comparison) spans [0, max(threshold, 1)].
  double hi = values.max();
  if (!(hi > 0)) hi = std::isfinite(threshold) && threshold > 1 ? threshold : 1;
  // Aims at about 25 bins: a largest value of 3.1 gives 0.124, rounded up to bins of 0.2. The
  // floor of 1e-3 keeps this width from falling below 5e-5 for tiny values.
  RoundStep step = RoundStepOf(std::max(hi, 1e-3) / 25);
  // Never narrower than the counts' own bins (it is not, with about 25
  // bins from 0 to the largest value).
  if (step.exponent < values.exponent()) step = {1, values.exponent()};
  const double bin = step.times(1);
  // BinOf gives the index of the bin that holds hi; adding one turns it into a count that includes
  // this bin.
  std::size_t bins = Histogram::BinOf(hi, step.mantissa, step.exponent) + 1;
  // Bins past the largest double are folded into the last one.
  if (!std::isfinite(static_cast<double>(bins) * bin))
    bins = static_cast<std::size_t>(std::floor(std::numeric_limits<double>::max() / bin));
  const std::vector<std::uint64_t> count = values.Rebinned(step.mantissa, step.exponent, bins);
  const std::uint64_t most = *std::max_element(count.begin(), count.end());
  const ValueScale yt = ValueTicks(static_cast<double>(most), 5);
  const double ymax = yt.values.back();
  // The axis ends at the right edge of the last bin and not at hi, so the last bar is drawn whole.
  const double xmax = static_cast<double>(bins) * bin;
  const auto x_of = [&](double v) { return pl + v / xmax * (pr - pl); };
  const auto y_of = [&](double v) { return pb - v / ymax * (pb - pt); };
  s += "<g stroke=\"#e0e0e0\">";
  // Counts are whole numbers, so fractional ticks are passed over: a highest count of 1 gives the
  // ticks 0, 0.5 and 1, of which only 1 gets a grid line and only 0 and 1 get labels.
  for (double v : yt.values)
    if (v > 0 && std::floor(v) == v) s += Line(pl, y_of(v), pr, y_of(v), "");
  s += "</g><g class=\"yticks\">";
  for (std::size_t k = 0; k < yt.values.size(); ++k)
    if (std::floor(yt.values[k]) == yt.values[k])
      s += Text(pl - 5, y_of(yt.values[k]) + 4, yt.labels[k], "end");
  s += "</g><g fill=\"" + std::string(colour::kRmsd) + "\">";
  for (std::size_t b = 0; b < bins; ++b) {
    if (count[b] == 0) continue;
    // The bar is inset by half a pixel on each side so that neighbours stay apart; bins narrower
    // than 1.5 pixels still get a bar of 0.5.
    const double x0 = x_of(static_cast<double>(b) * bin), x1 = x_of(static_cast<double>(b + 1) * bin);
    // The title child gives the bar a tooltip with the range of its bin and the count.
    s += "<rect" + Attr("x", x0 + 0.5) + Attr("y", y_of(static_cast<double>(count[b]))) +
         Attr("width", std::max(x1 - x0 - 1, 0.5)) +
         Attr("height", pb - y_of(static_cast<double>(count[b]))) + "><title>" +
         MarkupText(CompactNumber(static_cast<double>(b) * bin, 4) + "\xE2\x80\x93" +
                    CompactNumber(static_cast<double>(b + 1) * bin, 4) + (unit.empty() ? "" : " " + unit) +
                    ": " + std::to_string(count[b])) +
         "</title></rect>";
  }
  s += "</g>";
  std::vector<Tick> xt;
  // Asks for as many ticks as ValueTicks allows and leaves it to ThinLabels to drop the labels
  // that do not fit.
  const ValueScale xs = ValueTicks(xmax, kMaxValueTicks);
  // The last tick can lie beyond xmax, outside the plot, and is then left out. The 1e-9 slack
  // keeps a tick that differs from xmax only by rounding.
  for (std::size_t k = 0; k < xs.values.size(); ++k)
    if (xs.values[k] <= xmax * (1 + 1e-9)) xt.push_back({x_of(xs.values[k]), xs.labels[k]});
  s += "<g class=\"xticks\">";
  for (const Tick& t : ThinLabels(xt, font, 8, 0, width)) {
    s += Line(t.x, pb, t.x, pb + 4, kAxisStyle);
    s += Text(t.x, pb + 16, t.label);
  }
  return s + "</g></svg>\n";
}

}  // namespace quorel::report
