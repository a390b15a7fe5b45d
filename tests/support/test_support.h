// Helpers shared by the tests: data paths, scratch files, console capture
// and resetting the process-wide tables between cases.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/dictionary.h"
#include "core/vec3.h"
#include "model/resunit.h"

namespace quorel_test {

// Path of a file under tests/data.
std::string DataPath(const std::string& name);

// Whole content of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path);

// A fresh scratch directory, removed with everything in it when the object
// goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes content to path()/name and returns the full path.
  std::string Write(const std::string& name, const std::string& content) const;
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A rotation by angle (radians) about an axis through a point.
quorel::Transform Turn(quorel::Vec3 axis, double angle, quorel::Vec3 through);

// Empties the dictionary tables and the force-field tables.
void ResetTables();

// Resets the tables and loads the project's shipped dictionary.
void LoadShippedDictionary();

// The project's shipped dictionary as the engine holds it, loaded once.
const quorel::Dictionary& ShippedDictionary();

// Resets the tables and loads a dictionary given as text.
void LoadDictionaryText(const std::string& text);

// How a program runs as a child process. Standard input comes from a file
// and both output streams go to files, so that no pipe can fill up and
// stall either side.
struct RunOptions {
  std::string cwd;                    // working directory, when not empty
  std::string input;                  // standard input
  std::string stdout_path;            // standard output appends to this file, when given
  int stdout_fd = -1;                 // or goes to this descriptor, when not -1
  bool closed_stdout = false;         // or is a pipe whose reading end is closed
  bool discard_output = false;        // both streams to /dev/null (unless set above)
  bool stderr_to_stdout = false;      // standard error goes where standard output goes
  long memory_kilobytes = 0;          // limit on the address space, when > 0
  unsigned long file_size_limit = 0;  // limit on the size of a written file, when > 0
  bool unprivileged = false;          // as the user nobody, when the tests run as root
};

// What a child process left.
struct ProgramResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  int signal = 0;   // the signal that ended it, 0 when it exited
  std::string out;  // its standard output (stdout_path's content afterwards; empty when it went elsewhere)
  std::string err;  // its standard error (empty when it went elsewhere)
};

// Runs program with args (argv[1]...) and waits for it. SIGPIPE and
// SIGXFSZ have their default actions in the child.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& options = {});

// RunProgram from the working directory cwd.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd);

// RunProgram with the child's address space limited to kilobytes, and
// its standard error captured with its standard output.
ProgramResult RunProgramWithMemory(const std::string& program, const std::vector<std::string>& args,
                                   long kilobytes);

// The names of the entries of dir: files, directories and links alike.
std::set<std::string> Entries(const std::string& dir);

// The regular files below dir (links to them included), as sorted paths
// relative to dir.
std::vector<std::string> FilesBelow(const std::string& dir);

// A chain of residues alanines (N, CA, C, O, CB), shifted by dx in x.
std::string AlanineChain(int residues, double dx);

// Runs fn with standard output captured and returns what it printed.
template <typename Fn>
std::string CaptureOutput(Fn&& fn);

// A PDB ATOM line in the standard columns (element column when given).
std::string AtomLine(int serial, const std::string& name, const std::string& resName, char chain, int resSeq,
                     float x, float y, float z, char altLoc = ' ', char iCode = ' ',
                     const std::string& element = "");

// Independent least-squares optimum over point pairs a[k] -> b[k], in
// double precision (Horn's quaternion form by power iteration).
double OptimalRmsd(const CoordSet& a, const CoordSet& b);

}  // namespace quorel_test

#include <gtest/gtest.h>

template <typename Fn>
std::string quorel_test::CaptureOutput(Fn&& fn) {
  testing::internal::CaptureStdout();
  fn();
  return testing::internal::GetCapturedStdout();
}
