// What quorel-batch says: its exit statuses and its lines on standard
// error.
#pragma once

#include <string>

namespace quorel::batch {

// Exit statuses of the command.
constexpr int kAllCompared = 0;
constexpr int kSomeFailed = 1;
constexpr int kNothingDone = 2;

constexpr const char* kProgram = "quorel-batch";

// A line on standard error, whole: a NUL byte (from a path list) shows
// as \0 rather than ending the line there.
void PrintLine(const std::string& line);
// "quorel-batch: message".
void PrintError(const std::string& message);
// The line after a usage error that points to --help.
void PrintHelpHint();

}  // namespace quorel::batch
