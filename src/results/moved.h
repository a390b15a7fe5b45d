// The moved copy of a target's file, as quorel-batch -o and Python's
// write_moved make it: every coordinate moved by the fit, every other
// byte kept, gzip-compressed when its name ends in .gz.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/structure.h"
#include "core/vec3.h"
#include "formats/detect.h"
#include "formats/moved.h"
#include "io/atomic_file.h"

namespace quorel::results {

// text and format: the target file's content as read (LoadInput); name
// for messages; read, when given, the structure made of this very text
// (MoveText); models, the models it holds. Throws Error as MoveText does.
std::string MovedFile(std::string_view text, Format format, const Transform& motion, const std::string& name,
                      bool gzip, const Structure* read = nullptr, const MovedModels& models = {});
// MovedFile of a text the caller gives up (MoveOwnText): no copy of it.
std::string MovedOwnFile(std::string&& text, Format format, const Transform& motion, const std::string& name,
                         bool gzip, const Structure* read = nullptr, const MovedModels& models = {});

// A file the moved copy must not replace: its role ("the target") and path.
using Input = std::pair<std::string, std::string>;

// Writes the moved copy of source's file at out, whole or not at all
// (io::WriteFileAtomic), gzip when out ends in .gz. Throws Error, leaving
// out alone, when out is one of inputs (the same file by any name or
// link: same device and inode), naming its role; FileError when source
// cannot be read. A failed write is the status returned. models: the
// models it holds (MovedModels); a source other than the file its model
// was read from is moved whole.
io::Status WriteMovedFile(const std::string& out, const std::string& source, const Transform& motion,
                          const std::vector<Input>& inputs, const MovedModels& models = {});

}  // namespace quorel::results
