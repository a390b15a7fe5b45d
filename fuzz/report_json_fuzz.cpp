// Fuzz target: the report's reader of a batch's JSON (--report-from) on
// the file content itself, and the charts of what it reads. Invariants: no
// crash, also on documents nested past the depth limit; a failure has a
// message naming the file; a success hands on the head once, before any
// row; every row's chart and the histogram are well-formed SVG; a row
// written again and read back writes the same.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../tests/report/xml_check.h"
#include "fuzz_support.h"
#include "report/chart.h"
#include "report/html.h"
#include "report/read_json.h"
#include "results/tables.h"

namespace {

struct Read {
  quorel::io::Status result;
  std::vector<quorel::results::Row> rows;
  int heads = 0;
};

Read ReadText(const std::string& name, std::string_view text) {
  Read r;
  const std::string path = fuzz::WriteScratch(name, text);
  r.result = quorel::report::ReadBatchJson(
      path, quorel::report::ReportHead{}, [&](const quorel::report::ReportHead&) { ++r.heads; },
      [&](const quorel::results::Row& row) {
        FUZZ_CHECK(r.heads == 1);
        r.rows.push_back(row);
      });
  FUZZ_CHECK(r.result.ok == r.result.error.empty());
  if (!r.result.ok)
    FUZZ_CHECK(r.result.error.compare(0, path.size(), path) == 0);
  else
    FUZZ_CHECK(r.heads == 1);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Read first = ReadText("report.json", std::string_view(reinterpret_cast<const char*>(data), size));
  if (!first.result.ok) return 0;
  std::vector<double> rmsds;
  quorel::report::HtmlReport page{quorel::report::ReportHead{}};
  for (const quorel::results::Row& row : first.rows) {
    FUZZ_CHECK(xml_check::WellFormed(quorel::report::TargetChartSvg(row, 2.0)));
    rmsds.push_back(row.rmsd);
    page.add(row);
  }
  FUZZ_CHECK(xml_check::WellFormed(quorel::report::HistogramSvg(rmsds, 2.0)));
  FUZZ_CHECK(!page.finish().empty());

  std::string again = quorel::results::JsonHead("", quorel::results::RunOptions{});
  for (std::size_t k = 0; k < first.rows.size(); ++k)
    again += quorel::results::JsonResult(first.rows[k], k == 0);
  again += quorel::results::JsonTail();
  const Read second = ReadText("again.json", again);
  FUZZ_CHECK(second.result.ok && second.rows.size() == first.rows.size());
  for (std::size_t k = 0; k < first.rows.size(); ++k)
    FUZZ_CHECK(quorel::results::JsonResult(second.rows[k], true) ==
               quorel::results::JsonResult(first.rows[k], true));
  return 0;
}
