// The targets of a batch: files as given, structure files found under
// directories, and lists of paths read from a stream.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <istream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "io/status.h"

namespace quorel::batch {

struct TargetFile {
  std::string target;    // as the row names it: the argument, dir/relative path, or the list line
  std::string relative;  // its output name under --out-dir: the base name, or the path below the directory
  // The size of the regular file the run found at target before reading
  // any (RegisterFiles), else -1: the reading then takes no stat of its own.
  std::int64_t size = -1;
};

struct Discovery {
  std::vector<TargetFile> files;
  std::vector<std::string> warnings;  // directories that could not be read
};

// dir/name, with one slash between them.
std::string JoinPath(const std::string& dir, const std::string& name);

// The targets of the arguments one at a time, in DiscoverTargets' order,
// holding no more than the directories on the way down: a run over 10^6
// targets need not keep their names. Directories are listed as they are
// entered, each sorted so that their files come in byte order of the
// full paths (a directory sorts as its name followed by '/').
class TargetSource {
 public:
  TargetSource(const std::vector<std::string>& args, std::istream& list, bool null_separated = false);
  // The next target; false when there is none left.
  bool next(TargetFile& out);
  // Directories that could not be read since the last call.
  std::vector<std::string> take_warnings() { return std::move(warnings_); }

 private:
  struct Entry {
    std::string name;
    bool directory = false;
    dev_t dev = 0;
    ino_t ino = 0;
  };
  struct Level {
    std::string relative;  // below the argument; "" for the argument itself
    std::vector<Entry> entries;
    std::size_t at = 0;
  };
  void enter(const std::string& relative);
  bool next_in_walk(TargetFile& out);
  bool next_in_list(TargetFile& out);

  const std::vector<std::string>& args_;
  std::istream& list_;
  bool null_separated_;
  std::size_t arg_ = 0;
  bool in_list_ = false;
  std::string root_;  // the directory argument being walked
  std::vector<Level> levels_;
  std::set<std::pair<dev_t, ino_t>> visited_;
  std::vector<std::string> warnings_;
};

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

// Gives each target the output name a name list assigns it, in place of
// its base name or path below its directory: one line per target in
// target order (a final carriage return dropped), NAME or NAME, a tab and
// TARGET, where TARGET is a target outside this run that wanted NAME
// first. claimed_by gets that TARGET per file (empty when none). A name
// is relative and has no empty, "." or ".." part; the lines and the
// targets must be as many.
io::Status ApplyNameList(std::istream& in, const std::string& label, std::vector<TargetFile>& files,
                         std::vector<std::string>& claimed_by);

}  // namespace quorel::batch
