// Helpers shared by the tests: data paths, scratch files, console capture
// and resetting the process-wide tables between cases.
#pragma once

#include <string>
#include <vector>

#include "core/dictionary.h"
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

// Empties the dictionary tables and the force-field tables.
void ResetTables();

// Resets the tables and loads the project's shipped dictionary.
void LoadShippedDictionary();

// The project's shipped dictionary as the engine holds it, loaded once.
const quorel::Dictionary& ShippedDictionary();

// Resets the tables and loads a dictionary given as text.
void LoadDictionaryText(const std::string& text);

// Output and exit status of a program run as a child process.
struct ProgramResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;  // its standard output
};

// Runs program with args (argv[1]...), standard output captured, from the
// working directory cwd when it is not empty.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd = "");

// RunProgram with the child's address space limited to kilobytes, and
// its standard error captured with its standard output.
ProgramResult RunProgramWithMemory(const std::string& program, const std::vector<std::string>& args,
                                   long kilobytes);

// A chain of residues alanines (N, CA, C, O, CB), shifted by dx in x.
std::string AlanineChain(int residues, double dx);

// Runs fn with standard output captured and returns what it printed.
template <typename Fn>
std::string CaptureOutput(Fn&& fn);

// A PDB ATOM line in the standard columns (element column when given).
std::string AtomLine(int serial, const std::string& name, const std::string& resName,
                     char chain, int resSeq, float x, float y, float z,
                     char altLoc = ' ', char iCode = ' ', const std::string& element = "");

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
