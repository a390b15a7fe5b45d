// Where the batch writes: streamed tables that appear under their name
// only when complete, whole moved files, and the names of moved files
// under --out-dir.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "batch/discover.h"
#include "batch/options.h"
#include "io/atomic_file.h"

namespace quorel::batch {

// A table written as the rows come. A regular file (or a new one) is
// written to a temporary file beside it and renamed into place by
// commit(); anything else that exists (a pipe, a terminal, /dev/stdout)
// is written directly. Destroying an uncommitted stream removes the
// temporary file, and so does a signal once io::InstallSignalCleanup ran.
// Rows are gathered into blocks (a write per row costs as much as making
// a small target's row); a terminal gets each row at once, anything else
// a block when it is full or half a second old.
class OutputStream {
 public:
  OutputStream() = default;
  ~OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  // Opens path; "-" is standard output. False with error set on failure.
  bool open(const std::string& path, std::string& error);
  bool write(std::string_view data, std::string& error);
  bool commit(std::string& error);
  bool is_open() const { return fd_ >= 0; }

 private:
  void discard();
  bool flush(std::string& error);
  std::string path_, temp_, temp_name_;
  std::string pending_;
  std::chrono::steady_clock::time_point flushed_{};
  bool terminal_ = false;
  int fd_ = -1;
  int dir_fd_ = -1;
  std::unique_ptr<io::TempFileMark> mark_;
  bool owns_fd_ = false;
};

// Writes data as the whole content of path, through a temporary file
// beside it (io::WriteFileAtomic); a directory missing on the way is made
// first. Empty on success, else the message.
// likely_new: nothing was found at path just before (io::WriteOptions).
std::string WriteWholeFile(const std::string& path, std::string_view data, bool likely_new = false);
// The same where nothing is at path yet; where something is, writes
// nothing and sets exists.
std::string WriteNewFile(const std::string& path, std::string_view data, bool& exists);

// The name of a moved target below the output directory: its relative
// name, with ".modelN" before the extension when every model is written
// (x.model2.pdb, x.model2.pdb.gz).
std::string MovedName(const std::string& relative, bool per_model, std::int32_t model);

// Hands out output paths in row order: the first row to ask gets a name,
// a later row asking for the same one, or for a path that is one of the
// inputs, gets a message.
class OutputNames {
 public:
  // inputs are the paths read (targets and reference).
  void add_input(const std::string& path);
  // The same for many, examined on up to `threads` threads.
  void add_inputs(const std::vector<std::string>& paths, std::size_t threads);
  // Empty when path is free (and now taken), else why not. absent, when
  // given, tells whether nothing was at path.
  std::string claim(const std::string& path, const std::string& target, bool* absent = nullptr);
  // The key by which claims compare a path whose last part is no link
  // (no system call beyond one per directory).
  std::string name_key(const std::string& path) { return DirectoryKey(path); }
  bool is_input_key(const std::string& key) const { return inputs_.count(key) > 0; }
  // Whether an existing file is an input by its device and inode. Reads
  // only what add_input wrote: safe beside claims on another thread.
  bool is_input_file(const struct stat& st) const {
    return input_ids_.count({static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}) > 0;
  }

 private:
  static std::string Key(const std::string& path);
  // add_input once lstat has told whether path is there, and what.
  void add_examined(const std::string& path, bool found, struct stat& st);
  // Key(path) with the directory's key looked up once per directory.
  std::string FastKey(const std::string& path);
  // The same for a path whose last part is known not to be a link.
  std::string DirectoryKey(const std::string& path);
  std::map<std::string, std::string> directory_keys_;
  std::set<std::string> inputs_;
  std::set<std::pair<std::uint64_t, std::uint64_t>> input_ids_;
  std::map<std::string, std::string> taken_;  // path key -> the target that has it
};

// Creates the directory (and its parents) and checks it can be written.
// Empty on success, else the message.
std::string PrepareOutputDirectory(const std::string& dir);

}  // namespace quorel::batch
