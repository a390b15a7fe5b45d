// The report's charts as SVG, drawn by the project's own code: the
// deviation of one target along its alignment and the histogram of the
// global RMSDs. The same text goes into the HTML page and into the
// standalone files of --plots.
#pragma once

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "report/histogram.h"
#include "results/row.h"

namespace quorel::report {

// Okabe-Ito colours, told apart with the common colour-vision deficiencies.
namespace colour {
constexpr const char* kRmsd = "#0072B2";        // blue
constexpr const char* kCa = "#E69F00";          // orange
constexpr const char* kMutation = "#D55E00";    // vermillion
constexpr const char* kThreshold = "#CC79A7";   // reddish purple
constexpr const char* kGap = "#999999";         // grey
constexpr const char* kUnmodelled = "#56B4E9";  // sky blue
constexpr const char* kPruned = "#009E73";      // bluish green
}  // namespace colour

// Width in pixels that text takes at a font size, on the safe side for
// the sans-serif faces a browser or rsvg picks (digits are about 0.6 em).
double TextWidth(std::string_view text, double font_px);

struct Tick {
  double x = 0;  // centre of the label
  std::string label;
};

// Keeps, left to right, each label that starts at least gap pixels after
// the previous kept one ends and lies within [lo, hi]: the kept labels
// never overlap.
std::vector<Tick> ThinLabels(const std::vector<Tick>& candidates, double font_px, double gap, double lo,
                             double hi);

// Most ticks on a value axis.
constexpr int kMaxValueTicks = 12;

// Round values from 0 to at least max (1 when max is not positive), at
// most max_count of them (2 to kMaxValueTicks): a step of 1, 2 or 5 times
// a power of ten, the count fixed before any is made, so no range makes
// the step vanish. Labels are distinct: as many decimals as the step has,
// or powers of ten for steps below 1e-4 and values from 1e15. Past the
// largest double the last value is that double.
struct ValueScale {
  std::vector<double> values;
  std::vector<std::string> labels;
};
ValueScale ValueTicks(double max, int max_count);

// Geometry of the deviation chart, shared by the layout and its tests.
struct ChartFrame {
  double width = 960, height = 320;
  double left = 56, right = 16, top = 56, bottom = 44;
  double font = 11;
  double plot_left() const { return left; }
  double plot_right() const { return width - right; }
  double plot_top() const { return top; }
  double plot_bottom() const { return height - bottom; }
  // Centre of alignment column c of n.
  double column_x(std::size_t c, std::size_t n) const {
    return left + (static_cast<double>(c) + 0.5) * (plot_right() - plot_left()) / static_cast<double>(n);
  }
};

// Residue-number ticks along the alignment: reference numbers that are
// multiples of a round step (the smallest whose labels have room), then
// thinned so that none overlap.
std::vector<Tick> ColumnTicks(const results::Row& row, const ChartFrame& frame);

// Mutation labels ("A:I50A 0.53 Å") placed on up to two rows above the
// plot; a label that has no room on either row is left out (its marker
// stays). row is 0 or 1.
struct PlacedLabel {
  std::size_t mutation = 0;
  double x = 0;
  int row = 0;
  std::string text;
};
std::vector<PlacedLabel> MutationLabels(const results::Row& row, const ChartFrame& frame);

// The chart of one target: per-residue RMSD and CA deviation along the
// alignment (one line per chain pair, broken at gaps), gaps and unpaired
// residues shaded grey and residues without coordinates (unmodelled, or
// facing unmodelled ones) sky blue, mutations marked, the threshold drawn. A standalone
// SVG document; a failed row or one without residues gives a chart that
// says so.
std::string TargetChartSvg(const results::Row& row, double threshold);

// The per-residue lDDT of one target along the same alignment axis, on
// a 0 to 1 scale, to go under its deviation chart.
std::string LddtChartSvg(const results::Row& row);

// Histogram of a figure's values, named with its unit ("" for none) on its
// axis ("GDT_TS (%)"), title and bars:
// about 25 bins of a round width (1, 2 or 5 times a power of ten) from 0
// to the largest value, each [a, b). When all are 0 (a self-comparison)
// the axis spans [0, max(threshold, 1)]; NaN stands for no threshold.
std::string HistogramSvg(const Histogram& values, double threshold, const std::string& name,
                         const std::string& unit);
// The same of the global RMSDs.
std::string HistogramSvg(const Histogram& rmsds, double threshold = std::numeric_limits<double>::quiet_NaN());
// The same of a few values at hand.
std::string HistogramSvg(const std::vector<double>& rmsds,
                         double threshold = std::numeric_limits<double>::quiet_NaN());
std::string HistogramSvg(const std::vector<double>& values, double threshold, const std::string& name,
                         const std::string& unit);

}  // namespace quorel::report
