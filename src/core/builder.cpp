// The residue builder: its two rule sets, what it is given, and the atom
// arrays of a large structure made ahead while the records are grouped.
// Grouping, naming, the rule sets, placement, chain regrouping and
// summaries each have a file of their own (builder_*.cpp).
#include "core/builder.h"

#include <iterator>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "core/builder_internal.h"
#include "core/memory.h"

namespace quorel {

const StructureBuilder::Rules StructureBuilder::kConsoleRules = {
    true,
    false,
    false,
    true,
    &StructureBuilder::close_console,
    &StructureBuilder::place_console,
    &StructureBuilder::end_console,
};

const StructureBuilder::Rules StructureBuilder::kEngineRules = {
    false,
    true,
    true,
    false,
    &StructureBuilder::close_engine,
    &StructureBuilder::place_engine,
    &StructureBuilder::end_engine,
};

StructureBuilder::StructureBuilder(const Dictionary& dictionary, const BuildOptions& options,
                                   std::string path, const ConsoleReading* console)
    : dict_(dictionary),
      options_(options),
      console_(console != nullptr ? *console : ConsoleReading()),
      rules_(console != nullptr ? kConsoleRules : kEngineRules) {
  s_.path = std::move(path);
}

Diagnostic StructureBuilder::make_note(DiagnosticKind kind, std::string residue, std::string text) const {
  Diagnostic d;
  d.kind = kind;
  d.side = options_.side;
  d.file = s_.path;
  d.residue = std::move(residue);
  d.text = std::move(text);
  return d;
}

void StructureBuilder::reserve(std::size_t records) {
  reserve_ = records;
  pending_.reserve(records / 4 + 16);
  s_.residues.reserve(records / 4 + 16);
  if (records >= kParallelRecords && !sizing_.joinable()) start_sizing(records, records);
}

void StructureBuilder::expect_text(std::size_t bytes) {
  // Records are lines of at least 54 characters and an end: room for that
  // many is address space only; as many as 81-byte lines give are made.
  constexpr std::size_t kEarlyBytes = std::size_t{16} << 20;
  const std::size_t most = bytes / 55 + 16, likely = bytes / 81;
  if (bytes > kEarlyBytes || likely < kParallelRecords || sizing_.joinable()) return;
  start_sizing(most, likely);
}

void StructureBuilder::start_sizing(std::size_t room, std::size_t made) {
  try {
    sizing_ = std::thread([this, room, made] { make_atom_arrays(room, made); });
  } catch (const std::system_error&) {
    // No thread to be had: the atoms are placed without arrays made ahead.
  }
}

void StructureBuilder::make_atom_arrays(std::size_t room, std::size_t made) {
  // Out of memory here is not the end: the atoms are then placed without
  // arrays made ahead, and a shortage there is reported as usual.
  try {
    ReserveLarge(s_.atoms, room);
    ReserveLarge(s_.coords, room);
    s_.atoms.resize(made);
    s_.coords.resize(made);
  } catch (const std::bad_alloc&) {
    std::vector<Atom>().swap(s_.atoms);
    std::vector<Vec3>().swap(s_.coords);
  }
}

StructureBuilder::~StructureBuilder() {
  if (sizing_.joinable()) sizing_.join();
}

Structure StructureBuilder::finish(Diagnostics& out) {
  (this->*rules_.end)();
  out.insert(out.end(), std::make_move_iterator(diags_.begin()), std::make_move_iterator(diags_.end()));
  diags_.clear();
  return std::move(s_);
}

}  // namespace quorel
