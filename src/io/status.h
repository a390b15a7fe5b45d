// The outcome of a step that may fail without ending the run: a file
// written, a name claimed, a table opened, a document read. A value
// rather than an exception because most callers go on after a failure
// (a row whose moved file is refused fails alone and the next row is
// written) and a value crosses threads as it is (a file written on a
// writer thread hands its outcome back through a future). The engine's
// exceptions (core/error.h) stay for input that cannot be compared.
#pragma once

#include <string>
#include <utility>

namespace quorel::io {

struct Status {
  bool ok = true;
  std::string error;  // what failed, naming the file; empty when ok
  int errnum = 0;     // errno of the system call that failed, where one did
};

inline Status Failed(std::string error, int errnum = 0) { return {false, std::move(error), errnum}; }

}  // namespace quorel::io
