// The engine's exception types. The engine never prints and never ends the
// process: what cannot be computed is an exception or a status in a result.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quorel {

// Bad input: the message names the file, the line (when known) and the cause.
class Error : public std::runtime_error {
 public:
  Error(const std::string& file, std::int64_t line, const std::string& cause);
  explicit Error(const std::string& message) : std::runtime_error(message) {}

  const std::string& file() const { return file_; }
  std::int64_t line() const { return line_; }

 private:
  std::string file_;
  std::int64_t line_ = 0;
};

// A file that cannot be opened, read or written; errno_value as the system
// gave it (ENOENT for a missing file, EISDIR for a directory).
class FileError : public Error {
 public:
  FileError(const std::string& file, int errno_value, const std::string& action);
  int errno_value() const { return errno_; }

 private:
  int errno_ = 0;
};

}  // namespace quorel
