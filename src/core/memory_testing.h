// For tests only: the moment between opening a file and reading it, where
// a test changes the file under the reader (cuts it short) without racing
// it. Not part of the library's interface.
#pragma once

#include <string>

namespace quorel::testing_hooks {

// Called with the path once a file is open and examined (and, when it is
// mapped, its mapping made) and before any of its bytes is read.
using BeforeRead = void (*)(const std::string& path);

// nullptr for none (the default).
void SetBeforeRead(BeforeRead hook);

}  // namespace quorel::testing_hooks
