#include "results/moved.h"

#include "formats/input.h"
#include "formats/moved.h"

namespace quorel::results {

std::string MovedFile(std::string_view text, Format format, const Transform& motion, const std::string& name,
                      bool gzip, const Structure* read) {
  std::string moved = MoveText(text, format, motion, name, read);
  return gzip ? Gzip(moved) : moved;
}

}  // namespace quorel::results
