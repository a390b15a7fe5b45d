/*
 * Writes message lines to standard error; PrintError goes through PrintLine, so its text gets the
 * same NUL handling.
 */
#include "batch/messages.h"

#include <cstdio>

namespace quorel::batch {

void PrintLine(const std::string& line) {
  std::string text;
  text.reserve(line.size() + 1);
  for (const char c : line) {
    if (c == '\0')
      text += "\\0";
    else
      text += c;
  }
  text += '\n';
  // One fwrite sends text and newline together.
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void PrintError(const std::string& message) { PrintLine(std::string(kProgram) + ": " + message); }

void PrintHelpHint() { std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram); }

}  // namespace quorel::batch
