// The console program's rules of the residue builder: a residue named and
// numbered by its last record, unknown residues dropped with a warning
// each, each dictionary name taking the first record of that name, and
// every missing heavy atom warned about.
#include <string>
#include <utility>
#include <vector>

#include "core/builder.h"

namespace quorel {

void StructureBuilder::close_console(Pending& p, const BuildRecord* records, bool mid_file) {
  const Name file_name = p.end > p.begin ? records[p.end - 1].file_res : work_res_;
  p.type = type_of(work_res_);
  if (p.type < 0) {
    const std::string name = work_res_.str();
    if (mid_file && console_.numbered_warning) {
      const std::string number = std::to_string(work_number_);
      p.diagnostics.push_back(make_note(DiagnosticKind::kUnknownResidue, name + number,
                                        "Warning: Egnore Unknown Residue [" + name + "] " + number));
    } else {
      p.diagnostics.push_back(
          make_note(DiagnosticKind::kUnknownResidue, name, "Warning: Egnore Unknown Residue " + name));
    }
  } else {
    p.residue = append_residue(p.type, work_res_, false, file_name);
  }
  pending_.push_back(std::move(p));
}

void StructureBuilder::place_console(Pending& p, Placed& out) const {
  const Residue& residue = s_.residues[p.residue];
  const BuildRecord* all = p.end > p.begin ? chunks_[p.chunk].records.data() : nullptr;
  const std::int64_t line_offset = p.end > p.begin ? chunks_[p.chunk].line_offset : 0;
  // Each dictionary name takes the first buffered atom of that name.
  const std::vector<Name>& keys = dict_.atom_keys(p.type);
  for (std::size_t j = 0; j < keys.size(); ++j) {
    std::uint32_t i = p.begin;
    while (i < p.end && all[i].atom != keys[j]) ++i;
    if (i < p.end) {
      out.emit(all[i], keys[j], all[i].res, line_offset + all[i].line);
    } else {
      const std::string& name = dict_.atoms(p.type)[j];
      if (name.empty() || name[0] != 'H') {
        const std::string res = residue.name.str();
        const std::string number = std::to_string(residue.number);
        p.diagnostics.push_back(make_note(DiagnosticKind::kMissingAtom, res + number,
                                          "Warning : residue " + res + " " + number + " " + name));
      }
    }
  }
}

void StructureBuilder::end_console() {
  // Closed even when no line was kept: the console reader then reports
  // one unknown residue with an empty name.
  close_residue(false);
  place_all();
}

}  // namespace quorel
