/*
 * Builds the message texts of the exceptions, putting file and line before the cause.
 */
#include "core/error.h"

#include <cstring>

namespace quorel {

namespace {

std::string Located(const std::string& file, std::int64_t line, const std::string& cause) {
  std::string text = file;
  if (line > 0) text += ":" + std::to_string(line);
  if (!text.empty()) text += ": ";
  return text + cause;
}

}  // namespace

Error::Error(const std::string& file, std::int64_t line, const std::string& cause)
    : std::runtime_error(Located(file, line, cause)), file_(file), line_(line) {}

FileError::FileError(const std::string& file, int errno_value, const std::string& action)
    : Error(file, 0, action + ": " + std::strerror(errno_value)), errno_(errno_value) {}

}  // namespace quorel
