#include "model/resatom.h"

#include <sys/stat.h>

#include <iostream>
#include <limits>
#include <map>
#include <vector>

#include "model/globals.h"

bool OpenInput(const std::string& path, std::ifstream& in) {
  in.open(path);
  if (in.fail() || in.bad()) return false;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    in.close();
    return false;
  }
  return true;
}

void ReportOpenError(const std::string& path) { std::cout << "Error in Opening " << path << std::endl; }

namespace {

// White space as the classic locale has it.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string trim(std::string text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

bool ReadRes(const std::string& path) {
  if (!stdname.empty() && stdname.size() == res2atm2num.size()) return false;
  stdname.clear();
  res2atm2num.clear();

  std::ifstream in;
  if (!OpenInput(path, in)) {
    ReportOpenError(path);
    return false;
  }

  // The whole file at once, split at white space as stream extraction
  // splits it: the dictionary is read at every start of the program.
  std::string text;
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0)
    text.append(block, static_cast<std::size_t>(in.gcount()));
  std::size_t pos = 0;
  const auto nextToken = [&](std::string& token) {
    while (pos < text.size() && IsSpace(text[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && !IsSpace(text[pos])) ++pos;
    token.assign(text, start, pos - start);
    return pos > start;
  };

  std::vector<std::string> atoms;
  std::map<std::string, std::int32_t> positions;
  int k = 0;
  std::string token;
  while (nextToken(token)) {
    if (token == "RES") {
      if (k != 0) {
        stdname.push_back(std::move(atoms));
        res2atm2num.push_back(std::move(positions));
        atoms.clear();
        positions.clear();
      }
      // "RES" as the last token starts a type with an empty name.
      std::string name;
      nextToken(name);
      // res2num holds 16-bit type numbers: a type past that range keeps
      // its entries in num2res and stdname but is not filed there, since
      // its number would wrap to a negative one that indexes no table.
      if (k <= std::numeric_limits<std::int16_t>::max()) res2num[name] = static_cast<std::int16_t>(k);
      num2res.push_back(name);
      ++k;
    } else {
      atoms.push_back(token);
      positions[token] = static_cast<std::int32_t>(atoms.size() - 1);
    }
  }
  stdname.push_back(std::move(atoms));
  res2atm2num.push_back(std::move(positions));
  return true;
}
