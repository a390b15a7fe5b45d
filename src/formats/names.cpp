/*
 * Judges a file by the end of its name alone, without opening it. One table of lower-case
 * extensions serves the three structure queries, which look past a single final .gz, so a.pdb.gz
 * counts as a.pdb.
 */
#include "formats/names.h"

namespace quorel {

namespace {

struct Extension {
  std::string_view text;
  Format format;
};
constexpr Extension kExtensions[] = {
    {".pdb", Format::kPdb}, {".ent", Format::kPdb}, {".cif", Format::kMmcif}, {".mmcif", Format::kMmcif}};

// Only name is folded to lower case, so suffix must already be lower case.
bool EndsWith(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = name[name.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// The name less a final .gz.
std::string_view Ungzipped(std::string_view name) {
  return EndsWith(name, ".gz") ? name.substr(0, name.size() - 3) : name;
}

}  // namespace

bool HasGzExtension(std::string_view name) {
  // The size test refuses a bare .gz; the OR with 0x20 folds a capital G or Z.
  return name.size() > 3 && name[name.size() - 3] == '.' && (name[name.size() - 2] | 0x20) == 'g' &&
         (name[name.size() - 1] | 0x20) == 'z';
}

bool IsStructureName(std::string_view name) {
  const std::string_view plain = Ungzipped(name);
  for (const Extension& e : kExtensions) {
    if (EndsWith(name, e.text) && name.size() > e.text.size()) return true;
    if (plain.size() < name.size() && EndsWith(plain, e.text) && plain.size() > e.text.size()) return true;
  }
  return false;
}

Format FormatOfName(std::string_view name) {
  const std::string_view plain = Ungzipped(name);
  // A bare .pdb gives kPdb here, though IsStructureName refuses it.
  for (const Extension& e : kExtensions)
    if (EndsWith(plain, e.text)) return e.format;
  return Format::kUnknown;
}

std::string WithoutStructureExtension(std::string name) {
  // The .gz goes even when no structure extension precedes it: notes.txt.gz becomes notes.txt.
  name.resize(Ungzipped(name).size());
  for (const Extension& e : kExtensions)
    if (EndsWith(name, e.text)) {
      name.resize(name.size() - e.text.size());
      break;
    }
  return name;
}

}  // namespace quorel
