// Where the batch writes: streamed tables that appear under their name
// only when complete, whole moved files, and the names of moved files
// under --out-dir.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/discover.h"
#include "batch/options.h"
#include "io/atomic_file.h"
#include "io/status.h"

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

  // Opens path; "-" is standard output.
  io::Status open(const std::string& path);
  io::Status write(std::string_view data);
  io::Status commit();
  bool is_open() const { return fd_ >= 0; }

 private:
  void discard();
  io::Status flush();
  std::string path_, temp_, temp_name_;
  std::string pending_;
  std::chrono::steady_clock::time_point flushed_{};
  bool terminal_ = false;
  int fd_ = -1;
  int dir_fd_ = -1;
  std::unique_ptr<io::TempFileMark> mark_;
  bool owns_fd_ = false;
};

// Writes data as the whole content of dir/relative, through a temporary
// file beside it (io::WriteFileBelow: directories missing on the way are
// made, and nothing below dir is followed if it is a link). likely_new:
// nothing was found there just before (io::WriteOptions).
io::Status WriteWholeFile(const std::string& dir, const std::string& relative, std::string_view data,
                          bool likely_new = false);
// The same where nothing is at the path yet; where something is, writes
// nothing and fails with errnum EEXIST.
io::Status WriteNewFile(const std::string& dir, const std::string& relative, std::string_view data);
// Both below a directory the run keeps open (--out-dir, opened once).
io::Status WriteWholeFile(const io::BaseDirectory& dir, const std::string& relative, std::string_view data,
                          bool likely_new = false);
io::Status WriteNewFile(const io::BaseDirectory& dir, const std::string& relative, std::string_view data);

// The name of a moved target below the output directory: its relative
// name, with ".modelN" before the extension when every model is written
// (x.model2.pdb, x.model2.pdb.gz).
std::string MovedName(const std::string& relative, bool per_model, std::int32_t model);

// The identity of a path: the device and inode of the file it names when
// there is one (links followed), and its key, the resolved directory
// joined with its name, which is all a file not yet made has.
struct FileIdentity {
  bool exists = false;
  std::uint64_t dev = 0, ino = 0;
  std::string key;
};

// Whether two identities are one file: by device and inode when both
// exist, else by key.
bool SameFile(const FileIdentity& a, const FileIdentity& b);

// Every file a run reads or writes, each with its role ("the reference",
// "--json r.json"), and output paths handed out in row order: the first
// row to ask gets a name, a later row asking for the same one, or for a
// path that is an input or a table, gets a message naming both.
class OutputNames {
 public:
  // An input (or a table) with its role; role_prefix + path names it, so
  // a long list of targets shares one prefix.
  void add_input(const std::string& path, std::string role = "an input");
  // The same for many, examined on up to `threads` threads; each one's
  // role is role_prefix followed by its path.
  // sizes, when given, gets each one's size where it is a regular file
  // (links followed), else -1.
  void add_inputs(const std::vector<std::string>& paths, std::size_t threads,
                  const std::string& role_prefix = "the input ", std::vector<std::int64_t>* sizes = nullptr);
  // Registers an output by identity; empty when it is no file registered
  // before, else that file's role. /dev/null is never the same file.
  std::string add_output(const FileIdentity& id, const std::string& role);
  // The role of the registered file with this identity, empty when none.
  std::string role_of(const FileIdentity& id) const;
  // Ok when path is free (and now taken), else why not. kind names the
  // output ("the moved file", "the chart"); absent, when given, tells
  // whether nothing was at path.
  io::Status claim(const std::string& path, const std::string& target, bool* absent = nullptr,
                   const char* kind = "the moved file");
  // The identity of path; "-" is standard output's file.
  FileIdentity identify(const std::string& path);
  // Calls visit with each file's identity, in order, registering none:
  // memory does not grow with the files. Examined on up to `threads`
  // threads; each file found regular gets its size (TargetFile::size).
  void each_identity(std::vector<TargetFile>& files, std::size_t threads,
                     const std::function<void(const TargetFile&, const FileIdentity&)>& visit);
  // Whether id is /dev/null's, which takes any number of outputs.
  bool is_null(const FileIdentity& id);
  // The key by which claims compare a path whose last part is no link
  // (no system call beyond one per directory).
  std::string name_key(const std::string& path) { return DirectoryKey(path); }
  bool is_input_key(const std::string& key) const { return inputs_.count(key) > 0; }
  bool is_claimed_key(const std::string& key) const { return taken_.count(key) > 0; }
  // Whether an existing file is an input by its device and inode. Reads
  // only what add_input wrote: safe beside claims on another thread.
  bool is_input_file(const struct stat& st) const {
    return input_ids_.count({static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}) >
           0;
  }

 private:
  using Id = std::pair<std::uint64_t, std::uint64_t>;
  static std::string Key(const std::string& path);
  // add_input once lstat has told whether path is there, and what.
  void add_examined(const std::string& path, bool found, struct stat& st, std::uint32_t role);
  std::string RoleName(std::uint32_t role) const;
  // Key(path) with the directory's key looked up once per directory.
  std::string FastKey(const std::string& path);
  // The same for a path whose last part is known not to be a link.
  std::string DirectoryKey(const std::string& path);
  std::map<std::string, std::string> directory_keys_;
  // Roles: a prefix, and the path it is followed by when the role is one
  // of a list's (paths_ holds them; ~0 for a role without a path).
  struct Role {
    std::uint32_t prefix;
    std::uint32_t path;
  };
  std::vector<std::string> prefixes_, paths_;
  std::vector<Role> roles_;
  std::map<std::string, std::uint32_t> inputs_;  // key -> role
  std::map<Id, std::uint32_t> input_ids_;
  std::map<std::string, std::pair<const char*, std::string>> taken_;  // path key -> kind, target
  bool null_known_ = false;
  Id null_{};
};
// Registers every file the run reads (reference, dictionary, report
// source, and the targets when moved files or charts are claimed against
// them; otherwise each target is only compared with the tables, so the
// registry stays the same size whatever their number) and every table it
// writes (--tsv or standard output,
// --residues, --json, --jsonl, --html) in names, before anything is written;
// a target examined for it gets its size (TargetFile::size). Fails
// when a table is an input or another table, with the usage error naming
// both ("--json ref.pdb is the reference"). dictionary is the path read.
io::Status RegisterFiles(const BatchOptions& options, std::vector<TargetFile>& targets,
                         const std::string& dictionary, std::size_t threads, OutputNames& names);

// Compares further targets of a run that keeps them out of names (no
// --out-dir, no --plots) with its tables: the usage error of the first
// table (in RegisterFiles' order) that one of them is; the targets
// examined for it get their sizes, as in RegisterFiles.
io::Status CheckTargetsApart(const BatchOptions& options, std::vector<TargetFile>& targets,
                             std::size_t threads, OutputNames& names);

// Creates the directory (and its parents) and checks it can be written.
io::Status PrepareOutputDirectory(const std::string& dir);

}  // namespace quorel::batch
