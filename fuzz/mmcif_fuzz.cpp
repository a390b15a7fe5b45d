// Fuzz target: the mmCIF reader and the moved-file writer on arbitrary
// bytes. Input: one flag byte (bit 0: read through ParseStructure, which
// also inflates gzip and takes PDB; bit 1: no aliases; bit 2: the console
// program's reading rules; bit 3: unknown residues dropped), then the file.
// Invariants: no crash, nothing thrown but quorel::Error; on success the
// structure's spans tile atoms, residues and chains; every atom's
// coordinates are those of an _atom_site row of the text at float
// precision (so finite wherever that text is); ParseStructure gives what
// ParseMmcif gives on mmCIF text; the text moved by a rotation and shift
// drawn from the input parses again to the same atoms, each moved within
// 0.001 A (coordinates below 1000 A, where a float still holds that;
// PDB text under the engine's reading rules, which the writer follows).
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <string_view>

#include "core/dictionary.h"
#include "core/error.h"
#include "formats/cif_number.h"
#include "formats/cif_scan.h"
#include "formats/detect.h"
#include "formats/input.h"
#include "formats/mmcif.h"
#include "formats/moved.h"
#include "formats/read.h"
#include "fuzz_support.h"
#include "structure_check.h"

namespace {

const quorel::Dictionary& Shipped() {
  static const quorel::Dictionary dict = quorel::Dictionary::Load(QUOREL_FUZZ_DICTIONARY);
  return dict;
}

using Triple = std::array<std::uint32_t, 3>;  // float bit patterns

Triple Bits(const quorel::Vec3& v) {
  Triple t{};
  for (int c = 0; c < 3; ++c) {
    const float f = static_cast<float>(v[c]);
    std::memcpy(&t[static_cast<std::size_t>(c)], &f, sizeof f);
  }
  return t;
}

// The coordinates of every _atom_site row of the first table whose three
// values are numbers, read straight from the scanner's raw values.
class RowCoordinates : public quorel::CifTableSink {
 public:
  bool begin_table(std::string_view category, const std::vector<std::string_view>& columns,
                   std::int64_t) override {
    if (category != "_atom_site" || seen_) return false;
    seen_ = true;
    static constexpr std::array<std::string_view, 3> kNames = {"Cartn_x", "Cartn_y", "Cartn_z"};
    for (std::size_t c = 0; c < 3; ++c) {
      index_[c] = -1;
      for (std::size_t k = 0; k < columns.size() && index_[c] < 0; ++k)
        if (quorel::CifSameTag(columns[k], kNames[c])) index_[c] = static_cast<int>(k);
      if (index_[c] < 0) return false;
    }
    return true;
  }
  void row(const std::string_view* values, std::int64_t) override {
    quorel::Vec3 v;
    for (int c = 0; c < 3; ++c) {
      double d = 0;
      if (!quorel::CifParseDouble(quorel::CifText(values[index_[static_cast<std::size_t>(c)]]), d)) return;
      v[c] = static_cast<float>(d);
    }
    rows.insert(Bits(v));
  }
  std::set<Triple> rows;

 private:
  bool seen_ = false;
  std::array<int, 3> index_{};
};

quorel::Transform DrawMotion(std::string_view bytes) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  std::mt19937_64 rng(h);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  double q[4], n = 0;
  do {
    n = 0;
    for (double& x : q) {
      x = u(rng);
      n += x * x;
    }
  } while (n < 1e-3 || n > 1);
  n = std::sqrt(n);
  for (double& x : q) x /= n;
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  quorel::Transform m;
  m.R.m[0][0] = 1 - 2 * (y * y + z * z);
  m.R.m[0][1] = 2 * (x * y - w * z);
  m.R.m[0][2] = 2 * (x * z + w * y);
  m.R.m[1][0] = 2 * (x * y + w * z);
  m.R.m[1][1] = 1 - 2 * (x * x + z * z);
  m.R.m[1][2] = 2 * (y * z - w * x);
  m.R.m[2][0] = 2 * (x * z - w * y);
  m.R.m[2][1] = 2 * (y * z + w * x);
  m.R.m[2][2] = 1 - 2 * (x * x + y * y);
  m.t = {100 * u(rng), 100 * u(rng), 100 * u(rng)};
  return m;
}

bool Small(const quorel::Vec3& v) {
  return std::fabs(v.x) < 1000 && std::fabs(v.y) < 1000 && std::fabs(v.z) < 1000;
}

void CheckSameShape(const quorel::Structure& a, const quorel::Structure& b) {
  FUZZ_CHECK(a.atoms.size() == b.atoms.size());
  FUZZ_CHECK(a.residues.size() == b.residues.size());
  FUZZ_CHECK(a.chains.size() == b.chains.size());
  FUZZ_CHECK(a.models.size() == b.models.size());
  for (std::size_t i = 0; i < a.atoms.size(); ++i) FUZZ_CHECK(a.atoms[i].name == b.atoms[i].name);
  for (std::size_t i = 0; i < a.residues.size(); ++i) {
    FUZZ_CHECK(a.residues[i].name == b.residues[i].name);
    FUZZ_CHECK(a.residues[i].number == b.residues[i].number);
    FUZZ_CHECK(a.residues[i].atom_end == b.residues[i].atom_end);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t flags = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool via_structure = (flags & 1) != 0;
  quorel::BuildOptions options;
  options.aliases = (flags & 2) == 0;
  options.keep_unknown = (flags & 8) == 0;
  const quorel::ConsoleReading reading;
  const quorel::ConsoleReading* console = (flags & 4) != 0 ? &reading : nullptr;

  // The text the reader sees, and its format, as the batch loads a file.
  std::string text;
  quorel::Format format = quorel::Format::kMmcif;
  quorel::Structure s;
  quorel::Diagnostics diags;
  quorel::InputOptions small;
  small.max_inflated_bytes = std::uint64_t{1} << 24;
  try {
    if (via_structure) {
      text = quorel::IsGzip(bytes) ? quorel::Gunzip(bytes, "t", small) : std::string(bytes);
      format = quorel::DetectFormat(text);
      s = quorel::ParseStructure(text, "t.cif", Shipped(), options, diags, console);
      FUZZ_CHECK(format != quorel::Format::kUnknown);
    } else {
      text = std::string(bytes);
      s = quorel::ParseMmcif(text, "t.cif", Shipped(), options, diags, console);
    }
  } catch (const quorel::Error&) {
    return 0;
  }
  fuzz::CheckStructure(s);

  if (format == quorel::Format::kMmcif) {
    RowCoordinates rows;
    quorel::ScanCif(text, "t.cif", rows);  // accepted once: accepted again
    for (const quorel::Vec3& v : s.coords) FUZZ_CHECK(rows.rows.count(Bits(v)) == 1);
    if (via_structure) {
      quorel::Diagnostics direct_diags;
      const quorel::Structure direct =
          quorel::ParseMmcif(text, "t.cif", Shipped(), options, direct_diags, console);
      CheckSameShape(s, direct);
      FUZZ_CHECK(s.coords == direct.coords);
    }
  }

  // The console rules read PDB records the moved-file writer (made for
  // the engine's reading) passes over.
  if (format == quorel::Format::kPdb && console != nullptr) return 0;
  const quorel::Transform motion = DrawMotion(bytes);
  std::string moved;
  try {
    moved = quorel::MoveText(text, format, motion, "t.cif");
  } catch (const quorel::Error&) {
    return 0;  // a value the writer cannot place (out of its columns, a row the reader skipped)
  }
  quorel::Diagnostics moved_diags;
  quorel::Structure back;
  try {
    back = format == quorel::Format::kMmcif
               ? quorel::ParseMmcif(moved, "t.cif", Shipped(), options, moved_diags, console)
               : quorel::ParseStructure(moved, "t.pdb", Shipped(), options, moved_diags, console);
  } catch (const quorel::Error& e) {
    fuzz::Fail(e.what(), __FILE__, __LINE__);  // the writer made a text the reader refuses
  }
  CheckSameShape(s, back);
  for (std::size_t i = 0; i < s.coords.size(); ++i) {
    const quorel::Vec3 want = motion.apply(s.coords[i]);
    if (!Small(s.coords[i]) || !Small(want)) continue;
    for (int c = 0; c < 3; ++c) FUZZ_CHECK(std::fabs(back.coords[i][c] - want[c]) <= 0.001);
  }
  return 0;
}
