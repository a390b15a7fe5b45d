// Runs the quorel-batch executable with a given standard input and
// captures both output streams.
#pragma once

#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace batch_test {

struct BatchRun {
  int status = -1;  // exit status, -1 when it did not exit normally
  std::string out, err;
};

// Streams go through files, so no pipe can fill up and stall either side.
// stdout_path, when given, is the file standard output appends to (and
// BatchRun::out its content afterwards).
inline BatchRun RunBatchProgram(const std::vector<std::string>& args, const std::string& input = "",
                                const std::string& cwd = "", const std::string& stdout_path = "") {
  quorel_test::TempDir io;
  const std::string in = io.Write("stdin", input), err = io.File("stderr");
  const std::string out = stdout_path.empty() ? io.File("stdout") : stdout_path;
  const pid_t pid = fork();
  if (pid == 0) {
    const int fi = open(in.c_str(), O_RDONLY), fo = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600),
              fe = open(err.c_str(), O_WRONLY | O_CREAT, 0600);
    if (fi < 0 || fo < 0 || fe < 0) _exit(127);
    dup2(fi, 0);
    dup2(fo, 1);
    dup2(fe, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> argv{const_cast<char*>(QUOREL_BATCH_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QUOREL_BATCH_BINARY, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  BatchRun r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = quorel_test::ReadFile(out);
  r.err = quorel_test::ReadFile(err);
  return r;
}

// Writes content to dir/relative, creating the directories on the way.
inline std::string WriteTree(const quorel_test::TempDir& dir, const std::string& relative, const std::string& content) {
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
