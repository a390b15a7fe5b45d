// Build-time tool: writes the amino acids of gemmi's residue table that
// carry a lower-case one-letter code (a residue modified from the one of
// that letter) as rows {"SEP", 's'}, for the library to compile in. The
// library itself does not use gemmi.
#include <cstdio>
#include <gemmi/resinfo.hpp>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  // The table is a lookup by name: every name of one to three letters and
  // digits is asked.
  const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  constexpr int kLetters = sizeof alphabet - 1;
  std::fprintf(out, "// Made by tabulate_modified from gemmi's residue table.\n");
  std::string name;
  for (int length = 1; length <= 3; ++length) {
    int count = 1;
    for (int i = 0; i < length; ++i) count *= kLetters;
    for (int k = 0; k < count; ++k) {
      name.assign(static_cast<std::size_t>(length), ' ');
      for (int i = length - 1, rest = k; i >= 0; --i, rest /= kLetters)
        name[static_cast<std::size_t>(i)] = alphabet[rest % kLetters];
      const gemmi::ResidueInfo info = gemmi::find_tabulated_residue(name);
      const char code = info.one_letter_code;
      if (info.kind == gemmi::ResidueInfo::AA && code >= 'a' && code <= 'z')
        std::fprintf(out, "{\"%s\", '%c'},\n", name.c_str(), code);
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
