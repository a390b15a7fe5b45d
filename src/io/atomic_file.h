// Whole-file output that never leaves a partial or damaged file: the data
// goes to a temporary file beside the destination, which is renamed over
// it only once everything has been written. Prints nothing and keeps no
// state apart from the registry of temporary files that the signal
// cleanup removes; safe to call from several threads at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "io/status.h"

namespace quorel::io {

struct WriteOptions {
  // Permission bits of a file that does not exist yet, before the umask (or
  // the directory's default ACL). An existing file keeps its own mode.
  unsigned newFileMode = 0666;
  // The caller has just found nothing at the path: the new file is made
  // without examining the name first. The name is only ever given to a
  // complete file that replaces nothing, so should one appear meanwhile
  // (or the file system lack unnamed files) the write takes the usual way.
  bool likelyNew = false;
  // Writes only where nothing is at the path yet: a name that exists (a
  // file, a link, anything) is left alone and the result is error EEXIST.
  // Looking the name up before writing costs a second pass over the
  // directory, one that queues behind other threads' new names in it.
  bool onlyNew = false;
};

// Writes data as the whole content of path.
// - A path that names a descriptor the process has open (/dev/stdout,
//   /dev/stderr, /dev/fd/N, /proc/self/fd/N, also through links to them)
//   is written to that descriptor at its current offset: a log that
//   standard output appends to keeps its earlier content.
// - Another existing path that is not a regular file (a pipe, a device) is
//   opened and written directly.
// - A symbolic link writes the file it names, which is replaced beside
//   itself (a dangling link creates it); the link stays a link.
// - An existing regular file that the caller may not write, as access(2)
//   decides with the effective ids, is refused and left untouched (root
//   may write any file, as for open(2)).
// - Paths up to the longest the system can create work, whatever the
//   length of the file name: the temporary name falls back to a short
//   hidden one where the long name plus a suffix would not fit.
// On any failure the destination is as it was and no temporary file is
// left; the status names the step, the path and the cause, with errno.
Status WriteFileAtomic(const std::string& path, std::string_view data, const WriteOptions& options = {});
// The same with the content given in pieces, written in order (a large
// file made in parallel parts need not be joined first).
Status WriteFileAtomic(const std::string& path, const std::vector<std::string_view>& pieces,
                       const WriteOptions& options = {});

// Writes data as the whole content of base/relative, for a tree of files
// under a directory the caller owns (base, which may itself be reached
// through links). Below base nothing is followed: a directory on the way
// that is a symbolic link fails the write, missing directories are made,
// and a link, pipe or device at the name is replaced itself rather than
// written through. Otherwise as WriteFileAtomic.
Status WriteFileBelow(const std::string& base, const std::string& relative,
                      const std::vector<std::string_view>& pieces, const WriteOptions& options = {});

// The base of WriteFileBelow opened once for many files: each write starts
// from the open directory rather than looking base up again (two system
// calls and a walk of its path a file), and every file lands in the
// directory that was there when it was opened, should base be renamed
// meanwhile. One that could not be opened is looked up by each write,
// whose status then says why.
class BaseDirectory {
 public:
  BaseDirectory() = default;
  explicit BaseDirectory(std::string path);
  ~BaseDirectory();
  BaseDirectory(BaseDirectory&& other) noexcept;
  BaseDirectory& operator=(BaseDirectory&& other) noexcept;
  BaseDirectory(const BaseDirectory&) = delete;
  BaseDirectory& operator=(const BaseDirectory&) = delete;
  const std::string& path() const { return path_; }
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  std::string path_;
  int fd_ = -1;
};

Status WriteFileBelow(const BaseDirectory& base, const std::string& relative,
                      const std::vector<std::string_view>& pieces, const WriteOptions& options = {});

// Marks a temporary file, named relative to the directory descriptor
// dirFd, for removal should a signal of InstallSignalCleanup end the process
// while the object lives (given that InstallSignalCleanup was called).
// The name must stay valid as long as the object and dirFd stays open; a
// name longer than 255 bytes, or one mark too many at a time (64 slots),
// is not marked. Not to be used across fork().
class TempFileMark {
 public:
  TempFileMark(int dirFd, std::string_view name);
  ~TempFileMark();
  TempFileMark(const TempFileMark&) = delete;
  TempFileMark& operator=(const TempFileMark&) = delete;
  bool marked() const { return slot_ >= 0; }

 private:
  int slot_ = -1;
};

// Installs handlers for SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT and
// SIGXFSZ that remove the marked temporary files and then end the process
// by the same signal with its default action (status 128 + N to a shell). A signal that is ignored when this
// is called (nohup) stays ignored. For executables only: the library never installs handlers by itself, as a
// host process (an interpreter) owns its signals.
void InstallSignalCleanup();

}  // namespace quorel::io
