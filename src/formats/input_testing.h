// For tests only: the moment between taking a file's size and reading it,
// where a test changes the file under the whole-file reader (cuts it
// short) without racing it. Not part of the library's interface.
#pragma once

#include <string>

namespace quorel::testing_hooks {

// Called with the path once a file is open and its size taken (or, when
// the caller knew its size, once open), and before any of its bytes is
// read (not for standard input).
using BeforeInputRead = void (*)(const std::string& path);

// nullptr for none (the default).
void SetBeforeInputRead(BeforeInputRead hook);

}  // namespace quorel::testing_hooks
