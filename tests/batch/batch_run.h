// Runs the quorel-batch executable with a given standard input and
// captures both output streams.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace batch_test {

using BatchRun = quorel_test::ProgramResult;

// quorel-batch through the tests' runner. stdout_path, when given, is the
// file standard output appends to (and BatchRun::out its content
// afterwards).
inline BatchRun RunBatchProgram(const std::vector<std::string>& args, const std::string& input = "",
                                const std::string& cwd = "", const std::string& stdout_path = "") {
  quorel_test::RunOptions options;
  options.cwd = cwd;
  options.input = input;
  options.stdout_path = stdout_path;
  return quorel_test::RunProgram(QUOREL_BATCH_BINARY, args, options);
}

// Writes content to dir/relative, creating the directories on the way.
inline std::string WriteTree(const quorel_test::TempDir& dir, const std::string& relative,
                             const std::string& content) {
  const std::string path = dir.File(relative);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  return dir.Write(relative, content);
}

// Lines of a text without their line feeds.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t nl = text.find('\n', at);
    lines.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return lines;
}

// Tab-separated fields of one line.
inline std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> f;
  std::size_t at = 0;
  while (true) {
    const std::size_t tab = line.find('\t', at);
    f.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return f;
    at = tab + 1;
  }
}

// Path of a file under examples/.
inline std::string Example(const std::string& name) { return std::string(QUOREL_EXAMPLES) + "/" + name; }

}  // namespace batch_test
