/*
 * Writes the run's tables and per-target files and keeps them from replacing an input or each
 * other. A table goes through OutputStream in the order open, write, commit: a regular file is
 * built beside its destination and renamed over it at commit, while pipes and devices are written
 * directly. OutputNames holds the files of the run under two keys, the canonical path and the
 * device and inode pair. Inputs have to be registered first, then the tables, then the moved files
 * and charts claimed one by one, because each step is checked only against what is already there.
 */
#include "batch/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/parallel.h"
#include "formats/names.h"

namespace quorel::batch {

namespace {

// err is passed in because later calls may change errno. The status carries the number as well as
// its text.
io::Status Cause(const std::string& what, const std::string& path, int err) {
  return io::Failed(what + " " + path + ": " + std::strerror(err), err);
}

// write may take only part of the data: if 3 of 10 bytes go out, the view shrinks to the other 7
// and the loop goes on. A call interrupted by a signal is repeated. On false, errno still tells
// the cause, and part of the data may already be written.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The file a symbolic link names is the one replaced; the link stays.
std::string Resolved(const std::string& path) {
  // A rename onto a link would replace the link itself, so the stream is given the path behind it.
  // weakly_canonical also accepts a target that does not exist yet; if it fails, the path is used
  // as given.
  std::error_code ec;
  if (!std::filesystem::is_symlink(path, ec)) return path;
  const auto target = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : target.string();
}

// A new temporary file beside path; -1 with errno set on failure.
int CreateTemp(const std::string& path, std::string& temp) {
  // The temporary is put in the destination's own directory because rename works only within one
  // file system. "out/t.tsv" gives "out/.t.tsv.tmpXXXXXX"; a bare "t.tsv" is placed under ".";
  // "/t.tsv" keeps "/" as its directory instead of an empty string.
  std::string dir = ".", base = path;
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
  // Long names fall back to a short hidden one, so the temporary fits
  // wherever the destination does.
  if (base.size() > 200) base = "q";
  temp = (dir == "/" ? "/" : dir + "/") + "." + base + ".tmpXXXXXX";
  // mkstemp replaces the X's in place, so it gets a writable buffer with a closing NUL, and the
  // finished name is copied back to temp afterwards. On failure temp still holds the unfilled
  // pattern, which open clears.
  std::vector<char> buf(temp.begin(), temp.end());
  buf.push_back('\0');
  const int fd = ::mkstemp(buf.data());
  if (fd < 0) return -1;
  temp.assign(buf.data());
  // mkstemp makes 0600; a table is an ordinary file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  return fd;
}

}  // namespace

OutputStream::~OutputStream() {
  // Rows written straight to their destination (a pipe, a terminal) reach
  // it even when the run ends early; a temporary file goes with its rows.
  if (fd_ >= 0 && temp_.empty() && !pending_.empty()) WriteAll(fd_, pending_);
  // Without a commit, a table under construction is dropped and the old file at its destination
  // stays as it was.
  discard();
}

// Gives up whatever is open and returns the stream to its unopened state, so open can start with
// it and commit can end with it. owns_fd_ keeps standard output from being closed. The file is
// unlinked before its mark is dropped, so a signal in between still finds it marked, and the mark
// goes before the directory descriptor it was made from is closed.
void OutputStream::discard() {
  if (owns_fd_ && fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
  mark_.reset();
  pending_.clear();
  if (dir_fd_ >= 0) ::close(dir_fd_);
  dir_fd_ = -1;
  fd_ = -1;
  owns_fd_ = false;
  temp_.clear();
}

// Picks one of three ways to write: standard output for "-", the existing device or pipe itself,
// or a temporary file that commit renames. temp_ is empty in the first two, which is how the other
// methods tell them apart.
io::Status OutputStream::open(const std::string& path) {
  discard();
  path_ = path;
  flushed_ = std::chrono::steady_clock::now();
  if (path == "-") {
    fd_ = STDOUT_FILENO;
    terminal_ = ::isatty(fd_) != 0;
    return {};
  }
  struct stat st {};
  // stat follows links, so a link to a directory or a pipe is judged by what it points to.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Cause("cannot write", path, EISDIR);
    // A rename would put a regular file in place of the pipe or device, so it is opened and
    // written as it is.
    if (!S_ISREG(st.st_mode)) {
      fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd_ < 0) return Cause("cannot write", path, errno);
      owns_fd_ = true;
      terminal_ = ::isatty(fd_) != 0;
      return {};
    }
    // Renaming needs permission on the directory only, so without this test a write-protected
    // table would be replaced all the same.
    if (::access(path.c_str(), W_OK) != 0) return Cause("cannot write", path, errno);
  }
  path_ = Resolved(path);
  fd_ = CreateTemp(path_, temp_);
  if (fd_ < 0 && errno == ENOENT) {
    // A table's directories are made as the output directory's are.
    std::error_code ec;
    // Tried only after ENOENT, then the temporary is created once more. If the directories cannot
    // be made, their error is put into errno so that the report below names the real cause.
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
    if (!ec)
      fd_ = CreateTemp(path_, temp_);
    else
      errno = ec.value();
  }
  if (fd_ < 0) {
    // Saved before other calls can change errno. Clearing temp_ keeps discard from unlinking a
    // file that was never made.
    const int err = errno;
    temp_.clear();
    return Cause("cannot write", path, err);
  }
  owns_fd_ = true;
  // Marked for removal should a signal end the run.
  const std::size_t slash = temp_.find_last_of('/');
  temp_name_ = temp_.substr(slash + 1);
  // For a temporary directly under the root the part before the slash is empty, hence the explicit
  // "/". If the directory cannot be opened, the stream still works, only without the mark.
  dir_fd_ = ::open(slash == 0 ? "/" : temp_.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ >= 0) mark_ = std::make_unique<io::TempFileMark>(dir_fd_, temp_name_);
  return {};
}

// Collects rows and passes them on once 64 KiB are waiting, after half a second since the last
// flush, or at once on a terminal. The clock is looked at only when a row arrives, so a pause in
// the rows also delays what is pending. Success may thus mean only that the data was buffered; an
// error can surface at a later write or at commit.
io::Status OutputStream::write(std::string_view data) {
  constexpr std::size_t kBlock = std::size_t{64} << 10;
  pending_.append(data);
  if (terminal_ || pending_.size() >= kBlock ||
      std::chrono::steady_clock::now() - flushed_ >= std::chrono::milliseconds(500))
    return flush();
  return {};
}

io::Status OutputStream::flush() {
  flushed_ = std::chrono::steady_clock::now();
  const bool ok = WriteAll(fd_, pending_);
  const int err = errno;
  // Dropped after a failure too. Part of the data may have gone out, and a second attempt, for
  // instance by the destructor, would repeat those rows.
  pending_.clear();
  if (ok) return {};
  return Cause("cannot write", path_, err);
}

// Puts the finished table in place; until then readers of a regular file see the old one. If the
// last flush fails, the temporary is discarded and the destination is not touched. On a stream
// that was never opened it does nothing and succeeds.
io::Status OutputStream::commit() {
  if (fd_ >= 0) {
    io::Status flushed = flush();
    if (!flushed.ok) {
      discard();
      return flushed;
    }
  }
  if (temp_.empty()) {
    // A late write error can be reported by close, so its result counts. Standard output is not
    // owned and stays open.
    if (owns_fd_ && ::close(fd_) != 0) {
      fd_ = -1;
      return Cause("cannot write", path_, errno);
    }
    fd_ = -1;
    owns_fd_ = false;
    return {};
  }
  // Taken out of the object before closing, so that discard below cannot close the same number
  // again.
  const int fd = fd_;
  fd_ = -1;
  owns_fd_ = false;
  io::Status done;
  // The rename is skipped when close fails, so an incomplete table does not replace a complete
  // one.
  if (::close(fd) != 0 || ::rename(temp_.c_str(), path_.c_str()) != 0) {
    done = Cause("cannot write", path_, errno);
    ::unlink(temp_.c_str());
  }
  // After a successful rename the temporary name no longer exists, and after a failure it was
  // unlinked here, so discard has nothing left to remove.
  temp_.clear();
  discard();
  return done;
}

// likely_new is passed on as a hint about the destination; WriteNewFile instead sets onlyNew.
io::Status WriteWholeFile(const io::BaseDirectory& dir, const std::string& relative, std::string_view data,
                          bool likely_new) {
  io::WriteOptions options;
  options.likelyNew = likely_new;
  return io::WriteFileBelow(dir, relative, {data}, options);
}

io::Status WriteNewFile(const io::BaseDirectory& dir, const std::string& relative, std::string_view data) {
  io::WriteOptions options;
  options.onlyNew = true;
  return io::WriteFileBelow(dir, relative, {data}, options);
}

// The overloads taking a directory name build a BaseDirectory for every call. A caller with many
// files keeps one and passes it.
io::Status WriteWholeFile(const std::string& dir, const std::string& relative, std::string_view data,
                          bool likely_new) {
  return WriteWholeFile(io::BaseDirectory(dir), relative, data, likely_new);
}

io::Status WriteNewFile(const std::string& dir, const std::string& relative, std::string_view data) {
  return WriteNewFile(io::BaseDirectory(dir), relative, data);
}

// Puts the model number before the extension. For "a/t.pdb.gz" and model 3, end moves from 10 to 7
// to leave out ".gz", the last point before it is at 3, and the result is "a/t.model3.pdb.gz".
std::string MovedName(const std::string& relative, bool per_model, std::int32_t model) {
  if (!per_model) return relative;
  const std::size_t slash = relative.find_last_of('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::size_t end = relative.size();
  // The length test leaves a base name of three characters or fewer whole, so a file called just
  // ".gz" is not cut down to nothing.
  if (end - base > 3 && HasGzExtension(relative)) end -= 3;
  std::size_t dot = relative.find_last_of('.', end == 0 ? 0 : end - 1);
  // A point inside the directory part, as in "a.b/t", or at the start of the name is no extension,
  // and gives "a.b/t.model3".
  if (dot == std::string::npos || dot <= base) dot = end;  // no extension: append
  return relative.substr(0, dot) + ".model" + std::to_string(model) + relative.substr(dot);
}

// The full canonical form, with links resolved along the path. Parts that do not exist are
// allowed, so an output can be keyed before it is written.
std::string OutputNames::Key(const std::string& path) {
  std::error_code ec;
  const auto canonical = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : canonical.string();
}

// One lstat decides between the full resolution a link needs and the cheaper directory lookup. A
// path that does not exist takes the cheap way.
std::string OutputNames::FastKey(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return Key(path);
  return DirectoryKey(path);
}

std::string OutputNames::DirectoryKey(const std::string& path) {
  // The canonical form of a path whose last part is no link (nor . or ..)
  // is that of its directory joined with its name, existing or not. Split
  // as a string: this runs for every target.
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name =
      slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  // These endings name a directory in another spelling, so joining them to the parent would not
  // give a canonical path.
  if (name.empty() || name == "." || name == "..") return Key(path);
  // "out//t" leaves "out/", which the loop trims to "out" so that it shares a cache entry with
  // "out/t". "/t" leaves an empty string, which stands for the root.
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) dir = "/";
  // The directory is resolved once and then reused, so thousands of files in one directory cost
  // one canonicalisation. A directory relinked during the run would keep its old key.
  auto it = directory_keys_.find(dir);
  if (it == directory_keys_.end()) it = directory_keys_.emplace(dir, Key(dir)).first;
  std::string key = it->second;
  // The root's key already ends in a slash; a second one would make "//t" differ from "/t".
  if (key.empty() || key.back() != '/') key += '/';
  key += name;
  return key;
}

void OutputNames::add_input(const std::string& path, std::string role) {
  struct stat st {};
  const bool found = ::lstat(path.c_str(), &st) == 0;
  prefixes_.push_back(std::move(role));
  // A path index of all ones marks a role whose prefix is the whole text.
  roles_.push_back({static_cast<std::uint32_t>(prefixes_.size() - 1), ~std::uint32_t{0}});
  add_examined(path, found, st, static_cast<std::uint32_t>(roles_.size() - 1));
}

void OutputNames::add_inputs(const std::vector<std::string>& paths, std::size_t threads,
                             const std::string& role_prefix, std::vector<std::int64_t>* sizes) {
  // A few microseconds of lstat per input, before any target is compared:
  // a long list is examined on several threads.
  std::vector<struct stat> st(paths.size());
  // Bytes and not vector<bool>, whose packed bits would make threads write to the same memory.
  std::vector<char> found(paths.size());
  const std::size_t n = paths.size();
  const std::size_t most = std::max<std::size_t>(threads, 1);
  const std::size_t parts = PartsFor(n, 256, most, most);
  RunParts(parts, [&](std::size_t k) {
    // The parts meet without gap or overlap: 1000 paths in 3 parts give 0 to 333, 333 to 666 and
    // 666 to 1000, so no two threads touch the same element.
    for (std::size_t i = k * n / parts; i < (k + 1) * n / parts; ++i)
      found[i] = ::lstat(paths[i].c_str(), &st[i]) == 0;
  });
  prefixes_.push_back(role_prefix);
  const auto prefix = static_cast<std::uint32_t>(prefixes_.size() - 1);
  // The maps are filled by this thread alone and in list order, so the first of several names for
  // one file is the one kept. Each role stores two indexes, with the shared prefix held once.
  for (std::size_t i = 0; i < n; ++i) {
    paths_.push_back(paths[i]);
    roles_.push_back({prefix, static_cast<std::uint32_t>(paths_.size() - 1)});
    add_examined(paths[i], found[i] != 0, st[i], static_cast<std::uint32_t>(roles_.size() - 1));
  }
  if (sizes != nullptr) {
    // add_examined has already replaced a link's data with that of the file behind it, so the size
    // is the one a reader will meet. Others, such as pipes and missing files, stay at -1.
    sizes->assign(n, -1);
    for (std::size_t i = 0; i < n; ++i)
      if (found[i] != 0 && S_ISREG(st[i].st_mode)) (*sizes)[i] = static_cast<std::int64_t>(st[i].st_size);
  }
}

// visit runs on the calling thread, in target order and after the block's parallel part, so it may
// change its own state without a lock. Nothing about the targets enters the maps of inputs. The
// size of a regular file is stored in its TargetFile on the way.
void OutputNames::each_identity(std::vector<TargetFile>& files, std::size_t threads,
                                const std::function<void(const TargetFile&, const FileIdentity&)>& visit) {
  // Examined a block at a time, on up to `threads` threads, as add_inputs
  // does, with only a block's results held.
  constexpr std::size_t kBlock = 512;
  std::vector<struct stat> st(std::min(files.size(), kBlock));
  std::vector<char> found(st.size());
  const std::size_t most = std::max<std::size_t>(threads, 1);
  // 1200 files are taken as blocks of 512, 512 and 176, reusing the same buffers.
  for (std::size_t first = 0; first < files.size(); first += kBlock) {
    const std::size_t n = std::min(kBlock, files.size() - first);
    const std::size_t parts = PartsFor(n, 256, most, most);
    RunParts(parts, [&](std::size_t k) {
      for (std::size_t i = k * n / parts; i < (k + 1) * n / parts; ++i)
        found[i] = ::lstat(files[first + i].target.c_str(), &st[i]) == 0;
    });
    for (std::size_t i = 0; i < n; ++i) {
      const std::string& path = files[first + i].target;
      const bool link = found[i] != 0 && S_ISLNK(st[i].st_mode);
      FileIdentity id;
      id.key = link ? Key(path) : DirectoryKey(path);
      // For a link, stat overwrites the entry with the file behind it. A dangling link counts as
      // not existing and is compared by its key alone.
      if (found[i] != 0 && (!link || ::stat(path.c_str(), &st[i]) == 0)) {
        id.exists = true;
        id.dev = static_cast<std::uint64_t>(st[i].st_dev);
        id.ino = static_cast<std::uint64_t>(st[i].st_ino);
        if (S_ISREG(st[i].st_mode)) files[first + i].size = static_cast<std::int64_t>(st[i].st_size);
      }
      visit(files[first + i], id);
    }
  }
}

// Device and inode recognise one file under two names, hard links included. When either side does
// not exist yet there is no inode to compare, and the canonical paths decide.
bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  if (a.exists && b.exists) return a.dev == b.dev && a.ino == b.ino;
  return a.key == b.key;
}

bool OutputNames::is_null(const FileIdentity& id) {
  // Looked up once and remembered, whether or not the lookup worked.
  if (!null_known_) {
    struct stat st {};
    if (::stat("/dev/null", &st) == 0)
      null_ = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    null_known_ = true;
  }
  return id.exists && Id{id.dev, id.ino} == null_;
}

// st belongs to the caller and is overwritten when path is a link. A missing file is still entered
// by its path, so an output that would create it is recognised later. emplace leaves an existing
// entry as it is.
void OutputNames::add_examined(const std::string& path, bool found, struct stat& st, std::uint32_t role) {
  // What lstat finds of a file that is no link is what stat would. The
  // first role of a file is the one it is known by.
  const bool link = found && S_ISLNK(st.st_mode);
  inputs_.emplace(link ? Key(path) : DirectoryKey(path), role);
  if (found && (!link || ::stat(path.c_str(), &st) == 0))
    input_ids_.emplace(Id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
                       role);
}

// The text is put together only when a clash is reported, such as "the target " followed by the
// path.
std::string OutputNames::RoleName(std::uint32_t role) const {
  const Role& r = roles_[role];
  return r.path == ~std::uint32_t{0} ? prefixes_[r.prefix] : prefixes_[r.prefix] + paths_[r.path];
}

// An output need not exist yet: it then has a key only. For "-" the open descriptor is examined,
// so standard output redirected to a file can be matched with an input of that name.
FileIdentity OutputNames::identify(const std::string& path) {
  FileIdentity id;
  struct stat st {};
  if (path == "-") {
    id.key = "-";
    if (::fstat(STDOUT_FILENO, &st) != 0) return id;
  } else {
    id.key = FastKey(path);
    if (::stat(path.c_str(), &st) != 0) return id;
  }
  id.exists = true;
  id.dev = static_cast<std::uint64_t>(st.st_dev);
  id.ino = static_cast<std::uint64_t>(st.st_ino);
  return id;
}

std::string OutputNames::role_of(const FileIdentity& id) const {
  if (id.exists) {
    // Writing /dev/null twice garbles nothing.
    if (null_known_ && Id{id.dev, id.ino} == null_) return "";
    // The inode is tried first because it also finds a file under another name. The path key
    // covers what does not exist yet.
    const auto it = input_ids_.find({id.dev, id.ino});
    if (it != input_ids_.end()) return RoleName(it->second);
  }
  const auto it = inputs_.find(id.key);
  return it == inputs_.end() ? "" : RoleName(it->second);
}

// Returns the role of the file already registered under this identity, or an empty string after
// registering the new one. Outputs join the same maps as inputs, so the next table and the later
// claims are checked against them too. /dev/null is not registered, so several tables may go
// there.
std::string OutputNames::add_output(const FileIdentity& id, const std::string& role) {
  if (!null_known_) {
    struct stat st {};
    if (::stat("/dev/null", &st) == 0)
      null_ = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    null_known_ = true;
  }
  std::string other = role_of(id);
  if (!other.empty()) return other;
  if (null_known_ && id.exists && Id{id.dev, id.ino} == null_) return "";
  prefixes_.push_back(role);
  roles_.push_back({static_cast<std::uint32_t>(prefixes_.size() - 1), ~std::uint32_t{0}});
  const auto index = static_cast<std::uint32_t>(roles_.size() - 1);
  inputs_.emplace(id.key, index);
  if (id.exists) input_ids_.emplace(Id{id.dev, id.ino}, index);
  return "";
}

// Reserves path for one target, or fails naming who has it. The first claimant keeps the name, so
// claims must come in the order in which targets should win. kind has to begin with "the " and
// outlive this object, since only its pointer is stored.
io::Status OutputNames::claim(const std::string& path, const std::string& target, bool* absent_out,
                              const char* kind) {
  // A moved file is nearly always new: one lstat tells it is absent, hence
  // no link and no input (the directory's key is looked up once).
  struct stat st {};
  // Only ENOENT proves that nothing is there. Other errors, such as a refused permission, take the
  // slower way.
  const bool absent = ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
  if (absent_out != nullptr) *absent_out = absent;
  const std::string key = absent ? DirectoryKey(path) : FastKey(path);
  const bool exists = !absent && ::stat(path.c_str(), &st) == 0;
  auto input = inputs_.find(key);
  // The path is new to the run but the file exists, so it may still be an input under another
  // name, such as a hard link.
  if (input == inputs_.end() && exists) {
    const auto by_id =
        input_ids_.find({static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
    if (by_id != input_ids_.end())
      return io::Failed(std::string(kind) + " " + path + " would replace " + RoleName(by_id->second));
  }
  if (input != inputs_.end())
    return io::Failed(std::string(kind) + " " + path + " would replace " + RoleName(input->second));
  // Claimed files are compared by key alone.
  const auto it = taken_.find(key);
  if (it != taken_.end()) {
    std::string why = std::string(kind) + " " + path + " is already claimed by " + it->second.second;
    if (std::strcmp(it->second.first, kind) != 0)
      why += std::string(" as its ") + (it->second.first + 4);  // "the chart" -> "chart"
    return io::Failed(std::move(why));
  }
  taken_.emplace(key, std::make_pair(kind, target));
  return {};
}

namespace {

// The tables a run writes, in the order their clashes are told.
struct Table {
  std::string path;
  const char* option;
};
constexpr std::size_t kTables = 5;

// An empty path means that the table is not written. The summary defaults to standard output,
// except when only a report is drawn.
std::array<Table, kTables> TablesOf(const BatchOptions& o) {
  const bool report_only = !o.report_from.empty();
  return {{{report_only     ? ""
            : o.tsv.empty() ? "-"
                            : o.tsv,
            "--tsv"},
           {o.residues, "--residues"},
           {o.json, "--json"},
           {o.jsonl, "--jsonl"},
           {o.html, "--html"}}};
}

// Only a table that is a file, or goes where standard output is a file,
// can be an input; a run into pipes alone looks at none of them.
bool AnyFile(const BatchOptions& o, const std::array<Table, kTables>& tables) {
  const auto is_file = [](const std::string& path) {
    struct stat st {};
    const int rc = path == "-" ? ::fstat(STDOUT_FILENO, &st) : ::stat(path.c_str(), &st);
    return rc != 0 || S_ISREG(st.st_mode);
  };
  bool any_file = !o.out_dir.empty() || !o.plots.empty();
  for (const Table& t : tables) any_file = any_file || (!t.path.empty() && is_file(t.path));
  return any_file;
}

std::string LabelOf(const BatchOptions& o, const Table& t) {
  return t.path == "-" && std::string(t.option) == "--tsv" && o.tsv.empty()
             ? std::string("standard output (the summary table)")
             : std::string(t.option) + " " + t.path;
}

// Per table, the first of targets that is it (empty for none).
std::array<std::string, kTables> Clashes(const std::array<Table, kTables>& tables,
                                         const std::array<FileIdentity, kTables>& ids,
                                         std::vector<TargetFile>& targets, std::size_t threads,
                                         OutputNames& names) {
  // Each target is compared with each table in one pass, and a slot already filled is left alone.
  // A target that is /dev/null clashes with nothing.
  std::array<std::string, kTables> clash;
  names.each_identity(targets, threads, [&](const TargetFile& f, const FileIdentity& id) {
    for (std::size_t k = 0; k < kTables; ++k)
      if (!tables[k].path.empty() && clash[k].empty() && SameFile(id, ids[k]) && !names.is_null(id))
        clash[k] = f.target;
  });
  return clash;
}

}  // namespace

// Only compares: neither targets nor tables are registered in names, which keeps just its cached
// lookups. When a clash is found, the first table in TablesOf order is reported.
io::Status CheckTargetsApart(const BatchOptions& o, std::vector<TargetFile>& targets, std::size_t threads,
                             OutputNames& names) {
  const std::array<Table, kTables> tables = TablesOf(o);
  if (!AnyFile(o, tables)) return {};
  std::array<FileIdentity, kTables> ids;
  for (std::size_t k = 0; k < kTables; ++k)
    if (!tables[k].path.empty()) ids[k] = names.identify(tables[k].path);
  const std::array<std::string, kTables> clash = Clashes(tables, ids, targets, threads, names);
  for (std::size_t k = 0; k < kTables; ++k)
    if (!clash[k].empty()) return io::Failed(LabelOf(o, tables[k]) + " is the target " + clash[k]);
  return {};
}

io::Status RegisterFiles(const BatchOptions& o, std::vector<TargetFile>& targets,
                         const std::string& dictionary, std::size_t threads, OutputNames& names) {
  const bool report_only = !o.report_from.empty();
  const std::array<Table, kTables> tables = TablesOf(o);
  const bool any_file = AnyFile(o, tables);
  // Moved files and charts are claimed against every input, so the
  // targets are kept then; otherwise each is only looked at beside the
  // few tables, and memory does not grow with their number.
  const bool claims = !o.out_dir.empty() || !o.plots.empty();
  std::array<FileIdentity, kTables> ids;
  std::array<std::string, kTables> clash;  // the first target that is the table
  if (any_file) {
    // Inputs go in before any table, because add_output looks only at what is registered already.
    // Standard input has no path to protect.
    if (!o.reference.empty() && o.reference != "-") names.add_input(o.reference, "the reference");
    if (!dictionary.empty()) names.add_input(dictionary, "the dictionary");
    if (report_only) names.add_input(o.report_from, "the --report-from source");
    for (std::size_t k = 0; k < kTables; ++k)
      if (!tables[k].path.empty()) ids[k] = names.identify(tables[k].path);
    // With claims to follow, the targets are registered and add_output finds a clash itself, so
    // clash stays empty. Without them, the clashes come from the comparison.
    if (claims) {
      std::vector<std::string> paths;
      paths.reserve(targets.size());
      for (const TargetFile& f : targets) paths.push_back(f.target);
      std::vector<std::int64_t> sizes;
      names.add_inputs(paths, threads, "the target ", &sizes);
      for (std::size_t i = 0; i < targets.size(); ++i) targets[i].size = sizes[i];
    } else {
      clash = Clashes(tables, ids, targets, threads, names);
    }
  }
  for (std::size_t k = 0; k < kTables; ++k) {
    const Table& t = tables[k];
    if (t.path.empty()) continue;
    const std::string label = LabelOf(o, t);
    // Needed even when no file is involved: "--json -" beside the default summary would mix two
    // tables on standard output, and add_output refuses the second.
    const FileIdentity id = any_file ? ids[k] : names.identify(t.path);
    const std::string other = names.add_output(id, label);
    if (!other.empty()) return io::Failed(label + " is " + other);
    if (!clash[k].empty()) return io::Failed(label + " is the target " + clash[k]);
    // A structure file named where a table goes is most likely the
    // reference whose option value was forgotten (--json ref.pdb t.pdb).
    if (id.exists && t.path != "-" && IsStructureName(t.path))
      return io::Failed(label + " is a structure file; a table does not replace it");
  }
  return {};
}

// Directories that already exist are accepted and missing parents are made. Creating a file inside
// needs both write and search permission, so both are tested before any target is compared against
// it.
io::Status PrepareOutputDirectory(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return io::Failed("cannot create the output directory " + dir + ": " + ec.message(), ec.value());
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return io::Failed("the output directory " + dir + " is not a directory");
  if (::access(dir.c_str(), W_OK | X_OK) != 0)
    return Cause("cannot write into the output directory", dir, errno);
  return {};
}

}  // namespace quorel::batch
