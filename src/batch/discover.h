// The targets of a batch: files as given, structure files found under
// directories, and lists of paths read from a stream.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace quorel::batch {

struct TargetFile {
  std::string target;    // as the row names it: the argument, dir/relative path, or the list line
  std::string relative;  // its output name under --out-dir: the base name, or the path below the directory
};

struct Discovery {
  std::vector<TargetFile> files;
  std::vector<std::string> warnings;  // directories that could not be read
};

// dir/name, with one slash between them.
std::string JoinPath(const std::string& dir, const std::string& name);

// Expands the target arguments in order. A directory is searched
// recursively for structure names, its files in byte order of their full
// paths; symbolic links to directories below it are not followed, and a
// directory is entered once. "-" takes one path per line of list (blank
// lines skipped, a final carriage return dropped), or with null_separated
// one path per NUL-terminated entry, as written. A line holding a NUL is
// kept whole, for its row to fail. Any other argument is a file whether or
// not it exists: a missing one fails its own row.
Discovery DiscoverTargets(const std::vector<std::string>& args, std::istream& list,
                          bool null_separated = false);

}  // namespace quorel::batch
