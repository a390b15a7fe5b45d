#include "results/moved.h"

#include <sys/stat.h>

#include <utility>

#include "core/error.h"
#include "formats/input.h"
#include "formats/moved.h"
#include "formats/names.h"
#include "formats/read.h"

namespace quorel::results {

std::string MovedFile(std::string_view text, Format format, const Transform& motion, const std::string& name,
                      bool gzip, const Structure* read, const MovedModels& models) {
  std::string moved = MoveText(text, format, motion, name, read, models);
  if (gzip) return Gzip(moved);
  return moved;  // not through ?:, which would copy it
}

std::string MovedOwnFile(std::string&& text, Format format, const Transform& motion, const std::string& name,
                         bool gzip, const Structure* read, const MovedModels& models) {
  std::string moved = MoveOwnText(std::move(text), format, motion, name, read, models);
  if (gzip) return Gzip(moved);
  return moved;
}

io::Status WriteMovedFile(const std::string& out, const std::string& source, const Transform& motion,
                          const std::vector<Input>& inputs, const MovedModels& models) {
  // The write goes through links, so an existing out is an input when
  // both are one file, whatever either path's spelling.
  struct stat o {};
  if (::stat(out.c_str(), &o) == 0)
    for (const auto& [role, path] : inputs) {
      struct stat in {};
      if (!path.empty() && ::stat(path.c_str(), &in) == 0 && in.st_dev == o.st_dev && in.st_ino == o.st_ino)
        throw Error("the moved file " + out + " would replace " + role + " " + path);
    }
  // The model's atoms place it by their lines in the file it was read
  // from: another file is moved whole.
  MovedModels kept = models;
  struct stat a {
  }, b{};
  if (kept.model != nullptr && kept.model->path != source &&
      !(::stat(source.c_str(), &a) == 0 && ::stat(kept.model->path.c_str(), &b) == 0 &&
        a.st_dev == b.st_dev && a.st_ino == b.st_ino))
    kept.model = nullptr;
  const InputText input = LoadInput(source);
  return io::WriteFileAtomic(
      out, MovedFile(input.bytes, input.format, motion, source, HasGzExtension(out), nullptr, kept));
}

}  // namespace quorel::results
