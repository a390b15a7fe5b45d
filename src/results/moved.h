// The moved copy of a target's file, as quorel-batch -o and Python's
// write_moved make it: every coordinate moved by the fit, every other
// byte kept, gzip-compressed when its name ends in .gz.
#pragma once

#include <string>
#include <string_view>

#include "core/structure.h"
#include "core/vec3.h"
#include "formats/detect.h"

namespace quorel::results {

// text and format: the target file's content as read (LoadInput); name
// for messages; read, when given, the structure made of this very text
// (MoveText). Throws Error as MoveText does.
std::string MovedFile(std::string_view text, Format format, const Transform& motion, const std::string& name,
                      bool gzip, const Structure* read = nullptr);

}  // namespace quorel::results
