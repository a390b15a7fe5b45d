#include "results/json_read.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

#include "results/figures.h"

namespace quorel::results {

namespace {

using nlohmann::json;

struct SchemaError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Deepest nesting read, far above the schema's five levels: copying and
// inspecting a value recurse once per level, so a deeper document would
// overflow the stack.
constexpr int kMaxDepth = 64;

const json& Field(const json& o, const char* name) {
  if (!o.is_object()) throw SchemaError("expected an object");
  const auto it = o.find(name);
  if (it == o.end()) throw SchemaError(std::string("missing \"") + name + "\"");
  return *it;
}

std::string Str(const json& o, const char* name) {
  const json& v = Field(o, name);
  if (!v.is_string()) throw SchemaError(std::string("\"") + name + "\" is not a string");
  return v.get<std::string>();
}

std::string StrOrEmpty(const json& o, const char* name) {
  const json& v = Field(o, name);
  return v.is_null() ? std::string() : Str(o, name);
}

double Num(const json& v, const char* name) {
  if (v.is_null()) return std::numeric_limits<double>::quiet_NaN();
  if (!v.is_number()) throw SchemaError(std::string("\"") + name + "\" is not a number");
  return v.get<double>();
}
double Num(const json& o, const char* name, bool) { return Num(Field(o, name), name); }

// A count, or false when it is null.
bool Count(const json& o, const char* name, std::size_t& out) {
  const json& v = Field(o, name);
  if (v.is_null()) return false;
  if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
    throw SchemaError(std::string("\"") + name + "\" is not a count");
  out = v.get<std::size_t>();
  return true;
}

// A string an older document may lack: "" when absent or null.
std::string OptionalStr(const json& o, const char* name) {
  if (!o.is_object() || !o.contains(name) || o[name].is_null()) return {};
  return Str(o, name);
}

bool Bool(const json& o, const char* name) {
  const json& v = Field(o, name);
  if (!v.is_boolean()) throw SchemaError(std::string("\"") + name + "\" is not true or false");
  return v.get<bool>();
}

// What a document of an earlier version lacks reads as absent.
bool Has(const json& o, const char* name) { return o.is_object() && o.contains(name); }

std::vector<std::string> Texts(const json& o, const char* name) {
  std::vector<std::string> out;
  if (!Has(o, name) || o[name].is_null()) return out;
  const json& v = o[name];
  if (!v.is_array()) throw SchemaError(std::string("\"") + name + "\" is not an array");
  for (const json& s : v) {
    if (!s.is_string()) throw SchemaError(std::string("\"") + name + "\" holds a value that is not a string");
    out.push_back(s.get<std::string>());
  }
  return out;
}

void CountIfThere(const json& o, const char* name, std::size_t& out) {
  if (Has(o, name)) Count(o, name, out);
}

std::int32_t Int32(const json& o, const char* name) {
  const json& v = Field(o, name);
  if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > INT32_MAX)
    throw SchemaError(std::string("\"") + name + "\" is not a count");
  return v.get<std::int32_t>();
}

// "27B" -> 27, 'B'.
void ParseNumber(const std::string& text, ResidueRef& r) {
  std::size_t used = 0;
  long v = 0;
  try {
    v = std::stol(text, &used);
  } catch (const std::exception&) {
    throw SchemaError("residue number \"" + text + "\" is not a number");
  }
  if (used + 1 < text.size() || v < INT32_MIN || v > INT32_MAX)
    throw SchemaError("residue number \"" + text + "\" is not a number");
  r.number = static_cast<std::int32_t>(v);
  r.icode = used < text.size() ? text[used] : ' ';
}

ResidueRef Residue(const json& v) {
  ResidueRef r;
  if (v.is_null()) return r;
  r.present = true;
  r.chain = Str(v, "chain");
  const json& n = Field(v, "number");
  if (!n.is_number_integer()) throw SchemaError("\"number\" is not a whole number");
  r.number = n.get<std::int32_t>();
  const std::string icode = Str(v, "icode");
  r.icode = icode.empty() ? ' ' : icode[0];
  r.name = Str(v, "name");
  return r;
}

// One side of a per-residue row: absent when its chain is null.
ResidueRef Side(const json& o, const char* chain, const char* number, const char* name) {
  ResidueRef r;
  if (Field(o, chain).is_null()) return r;
  r.present = true;
  r.chain = Str(o, chain);
  ParseNumber(Str(o, number), r);
  r.name = Str(o, name);
  return r;
}

std::string ModifiedOf(const json& o, const char* name) { return Has(o, name) ? StrOrEmpty(o, name) : ""; }

Row ToRow(const json& o) {
  Row r;
  r.target = Str(o, "target");
  const json& model = Field(o, "model");
  if (!model.is_number_integer()) throw SchemaError("\"model\" is not a whole number");
  r.model = model.get<std::int32_t>();
  const std::string status = Str(o, "status");
  if (status != "ok" && status != "error") throw SchemaError("\"status\" is neither \"ok\" nor \"error\"");
  r.ok = status == "ok";
  r.error = StrOrEmpty(o, "error");
  r.failure = OptionalStr(o, "failure");
  r.has_alignment = Count(o, "aligned", r.aligned);
  if (r.has_alignment) {
    const double identity = Num(o, "identity", true);
    r.identical = std::isfinite(identity)
                      ? static_cast<std::size_t>(std::llround(identity * static_cast<double>(r.aligned)))
                      : 0;
    Count(o, "target_residues", r.target_residues);
    Count(o, "reference_residues", r.reference_residues);
    r.chain_pairs = OptionalStr(o, "chain_pairs");
    r.unpaired_chains = OptionalStr(o, "unpaired_chains");
    CountIfThere(o, "insertions", r.insertions);
    CountIfThere(o, "deletions", r.deletions);
    CountIfThere(o, "n_term_missing", r.n_term_missing);
    CountIfThere(o, "c_term_missing", r.c_term_missing);
    CountIfThere(o, "unmodelled", r.unmodelled);
    r.unmodelled_list = Texts(o, "unmodelled_list");
    r.modification_list = Texts(o, "modification_list");
  }
  r.has_fit = Count(o, "fitted_atoms", r.fitted_atoms);
  r.rmsd = Num(o, "rmsd", true);
  const json& rot = Field(o, "rotation");
  const json& tr = Field(o, "translation");
  if (r.has_fit && rot.is_array() && rot.size() == 3 && tr.is_array() && tr.size() == 3) {
    for (std::size_t i = 0; i < 3; ++i) {
      if (!rot[i].is_array() || rot[i].size() != 3)
        throw SchemaError("\"rotation\" is not three rows of three");
      for (std::size_t k = 0; k < 3; ++k) r.motion.R.m[i][k] = Num(rot[i][k], "rotation");
    }
    r.motion.t = {Num(tr[0], "translation"), Num(tr[1], "translation"), Num(tr[2], "translation")};
  }
  const json& mutations = Field(o, "mutations");
  if (!mutations.is_array()) throw SchemaError("\"mutations\" is not an array");
  for (const json& m : mutations) {
    MutationRow mr;
    mr.notation = Str(m, "notation");
    mr.reference = Residue(Field(m, "reference"));
    mr.target = Residue(Field(m, "target"));
    mr.local_rmsd = Num(m, "local_rmsd", true);
    mr.window_rmsd = Num(m, "window_rmsd", true);
    mr.window_shifted = Bool(m, "window_shifted");
    if (m.contains("window_pairs")) {
      std::size_t pairs = 0;
      Count(m, "window_pairs", pairs);
      mr.window_pairs = static_cast<std::int32_t>(std::min<std::size_t>(pairs, INT32_MAX));
    }
    r.mutations.push_back(std::move(mr));
  }
  if (Has(o, "indels")) {
    const json& indels = Field(o, "indels");
    if (!indels.is_array()) throw SchemaError("\"indels\" is not an array");
    for (const json& in : indels) {
      IndelRow ir;
      ir.notation = Str(in, "notation");
      const std::optional<IndelKind> kind = ParseIndelKind(Str(in, "kind"));
      if (!kind) throw SchemaError("\"kind\" is not deletion, insertion, duplication or delins");
      ir.kind = *kind;
      ir.deleted = Int32(in, "deleted");
      ir.inserted = Int32(in, "inserted");
      r.indels.push_back(std::move(ir));
    }
  }
  const json& residues = Field(o, "residues");
  if (!residues.is_array()) throw SchemaError("\"residues\" is not an array");
  r.residues.reserve(residues.size());
  for (const json& c : residues) {
    ResidueRow rr;
    rr.reference = Side(c, "ref_chain", "ref_number", "ref_name");
    rr.target = Side(c, "target_chain", "target_number", "target_name");
    rr.mutated = Bool(c, "mutated");
    const json& atoms = Field(c, "atoms");
    rr.aligned = !atoms.is_null();
    if (rr.aligned) {
      if (!atoms.is_number_integer()) throw SchemaError("\"atoms\" is not a whole number");
      rr.atoms = atoms.get<std::int32_t>();
    }
    for (const ResidueFigure& f : kResidueFigures) rr.*f.row = Num(c, f.name, true);
    if (Has(c, "status")) {
      const std::optional<ColumnStatus> column = ParseColumnStatus(Str(c, "status"));
      if (!column) throw SchemaError("\"status\" is not a column status");
      rr.status = *column;
    }
    rr.reference.modified = ModifiedOf(c, "ref_modified");
    rr.target.modified = ModifiedOf(c, "target_modified");
    r.residues.push_back(std::move(rr));
  }
  const json& warnings = Field(o, "warnings");
  if (!warnings.is_array()) throw SchemaError("\"warnings\" is not an array");
  for (const json& w : warnings) {
    if (!w.is_string()) throw SchemaError("a warning is not a string");
    r.warnings.push_back(w.get<std::string>());
  }
  return r;
}

RunHead ToHead(const json& doc) {
  RunHead h;
  h.reference = Str(doc, "reference");
  const json& o = Field(doc, "options");
  h.fit = Str(o, "fit");
  h.models = Str(o, "models");
  const json& window = Field(o, "window");
  if (!window.is_number_integer()) throw SchemaError("\"window\" is not a whole number");
  h.window = window.get<int>();
  h.exclude_mutated = Bool(o, "exclude_mutated");
  return h;
}

}  // namespace

io::Status ReadJson(const std::string& path, const std::function<void(const RunHead&)>& on_head,
                    const std::function<void(const Row&)>& on_row) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int err = errno;
    return io::Failed("cannot open " + path + ": " + std::strerror(err), err);
  }
  // Results reached before the options (a document whose keys were
  // reordered) wait for them.
  std::vector<Row> waiting;
  bool head_done = false;
  std::string key;
  json head_fields = json::object();
  std::size_t index = 0;
  const auto give_head = [&] {
    if (head_done || !head_fields.contains("reference") || !head_fields.contains("options")) return;
    on_head(ToHead(head_fields));
    head_done = true;
    for (const Row& r : waiting) on_row(r);
    waiting.clear();
  };
  const json::parser_callback_t callback = [&](int depth, json::parse_event_t event, json& parsed) {
    // Refused at its opening bracket (depth counts the enclosing ones),
    // before anything deeper is built.
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= kMaxDepth) {
      std::string place;
      if (depth >= 2 && key == "results")
        place = "result " + std::to_string(index + 1) + ": ";
      else if (!key.empty())
        place = json(key).dump(-1, ' ', false, json::error_handler_t::replace) + ": ";
      throw SchemaError(place + "nested more than " + std::to_string(kMaxDepth) + " levels");
    }
    if (event == json::parse_event_t::key && depth == 1) key = parsed.get<std::string>();
    if (depth == 1 && event == json::parse_event_t::value && (key == "reference")) {
      head_fields[key] = parsed;
      give_head();
    }
    if (depth == 1 && event == json::parse_event_t::object_end && key == "options") {
      head_fields[key] = parsed;
      give_head();
    }
    if (depth == 2 && event == json::parse_event_t::object_end && key == "results") {
      try {
        Row row = ToRow(parsed);
        if (head_done)
          on_row(row);
        else
          waiting.push_back(std::move(row));
      } catch (const SchemaError& e) {
        throw SchemaError("result " + std::to_string(index + 1) + ": " + e.what());
      }
      ++index;
      return false;  // handed on: not kept in the document
    }
    return true;
  };
  try {
    const json doc = json::parse(in, callback);
    if (!doc.is_object()) throw SchemaError("the document is not an object");
    if (!doc.contains("results") || !doc["results"].is_array()) throw SchemaError("missing \"results\"");
    if (!head_done) {
      head_fields["reference"] = Field(doc, "reference");
      head_fields["options"] = Field(doc, "options");
      give_head();
    }
  } catch (const SchemaError& e) {
    return io::Failed(path + ": not a quorel-batch JSON document: " + e.what());
  } catch (const json::exception& e) {
    return io::Failed(path + ": " + e.what());
  }
  return {};
}

}  // namespace quorel::results
