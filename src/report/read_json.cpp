/*
 * Passes a batch document through results::ReadJson, turning its run head into a report head
 * before on_head sees it; rows go straight to on_row.
 */
#include "report/read_json.h"

namespace quorel::report {

io::Status ReadBatchJson(const std::string& path, const ReportHead& head_defaults,
                         const std::function<void(const ReportHead&)>& on_head,
                         const std::function<void(const results::Row&)>& on_row) {
  return results::ReadJson(
      path,
      [&](const results::RunHead& run) {
        ReportHead head = head_defaults;
        // Assigns the base part only, so threshold, details and details_by keep the caller's
        // values.
        static_cast<results::RunHead&>(head) = run;
        on_head(head);
      },
      on_row);
}

}  // namespace quorel::report
