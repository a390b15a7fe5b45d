#include "io/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <optional>
#include <system_error>
#include <utility>

namespace quorel::io {

// ---------------------------------------------------------------------------
// Registry of temporary files for the signal handler. A slot is claimed by
// compare-and-swap, filled, then armed; the handler only reads armed slots,
// so it never sees a half-written name.

namespace {

enum SlotState : int { kFree, kFilling, kArmed, kFiring };

struct Slot {
  std::atomic<int> state{kFree};
  int dirFd = -1;
  char name[NAME_MAX + 1] = {};
};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

constexpr int kSlots = 64;

// The signals that end a run whose temporary files are removed first:
// interrupts and hang-ups, a reader of standard output gone (a closed
// pipe), and a file grown past the size limit.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ};
Slot g_slots[kSlots];

extern "C" void CleanupOnSignal(int sig) {
  for (Slot& slot : g_slots) {
    int armed = kArmed;
    if (slot.state.compare_exchange_strong(armed, kFiring)) ::unlinkat(slot.dirFd, slot.name, 0);
  }
  // The signal stays blocked until the handler returns, and then ends the
  // process by its default action.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

TempFileMark::TempFileMark(int dirFd, std::string_view name) {
  if (name.size() > NAME_MAX) return;
  for (int i = 0; i < kSlots; ++i) {
    int free = kFree;
    if (!g_slots[i].state.compare_exchange_strong(free, kFilling)) continue;
    g_slots[i].dirFd = dirFd;
    name.copy(g_slots[i].name, name.size());
    g_slots[i].name[name.size()] = '\0';
    g_slots[i].state.store(kArmed, std::memory_order_release);
    slot_ = i;
    return;
  }
}

TempFileMark::~TempFileMark() {
  if (slot_ < 0) return;
  int armed = kArmed;
  if (g_slots[slot_].state.compare_exchange_strong(armed, kFree)) return;
  // The handler is removing the file on another thread and the process is
  // about to end: its directory descriptor must stay open until then.
  for (;;) ::pause();
}

void InstallSignalCleanup() {
  for (const int sig : kCleanupSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = CleanupOnSignal;
    sigemptyset(&action.sa_mask);
    for (const int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
    ::sigaction(sig, &action, nullptr);
  }
}

// ---------------------------------------------------------------------------
// The writer.

namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(-1); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

Status Failure(const char* step, const std::string& path, int error) {
  return Failed(std::string(step) + " " + path + ": " + std::generic_category().message(error), error);
}

bool WriteAll(int fd, std::string_view data);

bool WriteAll(int fd, const std::vector<std::string_view>& pieces) {
  for (std::string_view data : pieces) {
    if (!WriteAll(fd, data)) return false;
  }
  return true;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The descriptor a path names by one of its fixed spellings, or -1. Links
// into /proc are recognised while resolving; these spellings also work
// where /proc is not mounted.
int SpelledDescriptor(const std::string& path) {
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  const std::string prefix = "/dev/fd/";
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0 ||
      path.size() > prefix.size() + 9)
    return -1;
  int fd = 0;
  for (std::size_t i = prefix.size(); i < path.size(); ++i) {
    if (path[i] < '0' || path[i] > '9') return -1;
    fd = fd * 10 + (path[i] - '0');
  }
  return fd;
}

// True when dirFd is this process's own descriptor directory in /proc, so
// that its entries (links that show where each descriptor leads) stand
// for the open descriptors themselves.
bool IsOwnDescriptorDir(int dirFd) {
  struct stat dir {};
  if (::fstat(dirFd, &dir) != 0) return false;
  for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
    struct stat st {};
    if (::stat(own, &st) == 0 && st.st_dev == dir.st_dev && st.st_ino == dir.st_ino) return true;
  }
  return false;
}

Status WriteDescriptor(int fd, const std::string& path, const std::vector<std::string_view>& data) {
  if (::fcntl(fd, F_GETFL) == -1) return Failure("cannot write", path, errno);
  if (!WriteAll(fd, data)) return Failure("cannot write", path, errno);
  return {};
}

// Opens directory dir (relative to base) for use with the *at calls. A
// text too long for one system call is walked one component at a time.
int OpenDirectory(int base, const std::string& dir) {
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  if (dir.empty()) return ::openat(base, ".", kFlags);
  if (dir.size() < PATH_MAX) return ::openat(base, dir.c_str(), kFlags);
  Fd fd(::openat(base, dir[0] == '/' ? "/" : ".", kFlags));
  for (std::size_t start = 0; fd.get() >= 0 && start < dir.size();) {
    std::size_t end = dir.find('/', start);
    if (end == std::string::npos) end = dir.size();
    if (end > start) fd.Reset(::openat(fd.get(), dir.substr(start, end - start).c_str(), kFlags));
    start = end + 1;
  }
  return fd.Release();
}

// A name of 6 random letters and digits after stem.
std::string TempName(const std::string& stem) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    bits = static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^
           static_cast<std::uint64_t>(::getpid()) << 32 ^ reinterpret_cast<std::uintptr_t>(&now);
  }
  std::string name = stem;
  for (int i = 0; i < 6; ++i, bits /= 62) name += kChars[bits % 62];
  return name;
}

// Blocks the cleanup signals while the temporary file is made and marked,
// so that a signal finds it either absent or marked.
class SignalBlock {
 public:
  SignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kCleanupSignals) sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalBlock() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t old_;
};

// Where name does not exist yet: writes data to an unnamed file in dirFd
// and gives it the name once complete. One change to the directory instead
// of a create and a rename, and nothing to clean up should a signal end
// the process (an unnamed file goes with its descriptor). Returns nullopt
// where that cannot be done (no unnamed files on this file system, no
// /proc, the name taken meanwhile), for the temporary-name path.
std::optional<Status> CreateUnnamed(int dirFd, const std::string& name, const std::string& path,
                                    const std::vector<std::string_view>& data, const WriteOptions& options) {
  Fd fd(::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC,
                 static_cast<mode_t>(options.newFileMode & 07777)));
  if (fd.get() < 0) return std::nullopt;
  if (!WriteAll(fd.get(), data)) return Failure("cannot write", path, errno);
  // By the descriptor itself where the kernel lets the caller, else by its
  // entry in /proc.
  if (::linkat(fd.get(), "", dirFd, name.c_str(), AT_EMPTY_PATH) != 0) {
    if (errno == EEXIST) return std::nullopt;
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    if (::linkat(AT_FDCWD, self.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return std::nullopt;
  }
  if (::close(fd.Release()) != 0) {
    const int error = errno;
    ::unlinkat(dirFd, name.c_str(), 0);
    return Failure("cannot write", path, error);
  }
  return Status{};
}

// Writes data to a new temporary file in dirFd and renames it to name.
// keepMode holds the mode of the file being replaced, if any.
Status ReplaceFile(int dirFd, const std::string& name, const std::string& path,
                   const std::vector<std::string_view>& data, std::optional<mode_t> keepMode,
                   const WriteOptions& options) {
  // <name>.XXXXXX where it fits the limit on one name, else a short hidden one.
  const std::string stem = name.size() + 7 <= NAME_MAX ? name + "." : std::string(".quorel-");
  std::string temp;
  std::optional<TempFileMark> mark;
  Fd fd;
  {
    SignalBlock block;
    for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
      temp = TempName(stem);
      fd.Reset(::openat(dirFd, temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC,
                        static_cast<mode_t>(options.newFileMode & 07777)));
      if (fd.get() < 0 && errno != EEXIST) break;
    }
    if (fd.get() < 0) return Failure("cannot create a temporary file beside", path, errno);
    mark.emplace(dirFd, temp);
  }
  int error = 0;
  if (keepMode && ::fchmod(fd.get(), *keepMode) != 0) error = errno;
  if (error == 0 && !WriteAll(fd.get(), data)) error = errno;
  const int closed = ::close(fd.Release());
  if (error == 0 && closed != 0) error = errno;
  if (error == 0 && ::renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) error = errno;
  if (error == 0) return {};
  ::unlinkat(dirFd, temp.c_str(), 0);
  return Failure("cannot write", path, error);
}

}  // namespace

Status WriteFileAtomic(const std::string& path, std::string_view data, const WriteOptions& options) {
  return WriteFileAtomic(path, std::vector<std::string_view>{data}, options);
}

Status WriteFileAtomic(const std::string& path, const std::vector<std::string_view>& data,
                       const WriteOptions& options) {
  const int spelled = SpelledDescriptor(path);
  if (spelled >= 0) return WriteDescriptor(spelled, path, data);
  if (path.empty()) return Failure("cannot write", path, ENOENT);

  // Follow links one at a time, each relative to the directory it sits in,
  // up to the file that is written.
  std::string current = path;
  Fd dir(AT_FDCWD);  // relative links resolve from the directory they sit in
  constexpr int kMaxLinks = 40;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    const std::size_t slash = current.rfind('/');
    const std::string name = slash == std::string::npos ? current : current.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return Failure("cannot write", path, EISDIR);
    std::string dirText = slash == std::string::npos ? std::string() : current.substr(0, slash);
    if (slash == 0) dirText = "/";
    const int opened = OpenDirectory(dir.get(), dirText);
    if (opened < 0) return Failure("cannot open the directory of", path, errno);
    dir.Reset(opened);
    // A new name is given an unnamed file, tried once: before looking the
    // name up when the caller expects it new, else once it is found free.
    const bool hinted = hop == 0 && (options.likelyNew || options.onlyNew);
    if (hinted) {
      if (std::optional<Status> done = CreateUnnamed(dir.get(), name, path, data, options)) return *done;
    }

    struct stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return Failure("cannot examine", path, errno);
      if (!hinted) {
        if (std::optional<Status> done = CreateUnnamed(dir.get(), name, path, data, options)) return *done;
      }
      return ReplaceFile(dir.get(), name, path, data, std::nullopt, options);
    }
    if (options.onlyNew) return Failure("will not replace", path, EEXIST);
    if (S_ISLNK(st.st_mode)) {
      if (IsOwnDescriptorDir(dir.get()) && name.find_first_not_of("0123456789") == std::string::npos &&
          name.size() <= 9)
        return WriteDescriptor(std::stoi(name), path, data);
      char target[PATH_MAX];
      const ssize_t n = ::readlinkat(dir.get(), name.c_str(), target, sizeof target);
      if (n < 0) return Failure("cannot read the link", path, errno);
      if (n == static_cast<ssize_t>(sizeof target))
        return Failure("cannot read the link", path, ENAMETOOLONG);
      current.assign(target, static_cast<std::size_t>(n));
      continue;
    }
    if (S_ISDIR(st.st_mode)) return Failure("cannot write", path, EISDIR);
    if (!S_ISREG(st.st_mode)) {
      Fd out(::openat(dir.get(), name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY));
      if (out.get() < 0) return Failure("cannot open", path, errno);
      if (!WriteAll(out.get(), data)) return Failure("cannot write", path, errno);
      if (::close(out.Release()) != 0) return Failure("cannot write", path, errno);
      return {};
    }
    if (::faccessat(dir.get(), name.c_str(), W_OK, AT_EACCESS) != 0)
      return Failure("may not write", path, errno);
    return ReplaceFile(dir.get(), name, path, data, st.st_mode & 07777, options);
  }
  return Failure("cannot write", path, ELOOP);
}

BaseDirectory::BaseDirectory(std::string path)
    : path_(std::move(path)), fd_(OpenDirectory(AT_FDCWD, path_)) {}

BaseDirectory::~BaseDirectory() {
  if (fd_ >= 0) ::close(fd_);
}

BaseDirectory::BaseDirectory(BaseDirectory&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

BaseDirectory& BaseDirectory::operator=(BaseDirectory&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Status WriteFileBelow(const std::string& base, const std::string& relative,
                      const std::vector<std::string_view>& data, const WriteOptions& options) {
  return WriteFileBelow(BaseDirectory(base), relative, data, options);
}

Status WriteFileBelow(const BaseDirectory& base_dir, const std::string& relative,
                      const std::vector<std::string_view>& data, const WriteOptions& options) {
  const std::string& base = base_dir.path();
  const std::string path = base.empty() || base.back() == '/' ? base + relative : base + "/" + relative;
  // The caller's descriptor is borrowed and stays open for its next file;
  // one opened here, for base or a directory below it, is closed on return.
  Fd owned(base_dir.is_open() ? -1 : OpenDirectory(AT_FDCWD, base));
  int dir = base_dir.is_open() ? base_dir.fd() : owned.get();
  if (dir < 0) return Failure("cannot open the directory of", path, errno);
  // Each directory below base is entered by name without following a
  // link, and made where it is missing.
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = relative.find('/', start);
    if (slash == std::string::npos) break;
    const std::string part = relative.substr(start, slash - start);
    const std::string so_far = path.substr(0, path.size() - relative.size() + slash);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return Failed("will not write " + path + ": .. leads out of " + base, EINVAL);
    struct stat st {};
    if (::fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return Failure("cannot examine", so_far, errno);
      if (::mkdirat(dir, part.c_str(), 0777) != 0 && errno != EEXIST)
        return Failure("cannot make the directory", so_far, errno);
    } else if (S_ISLNK(st.st_mode)) {
      return Failed("will not write " + path + ": " + so_far + " is a symbolic link", ELOOP);
    }
    const int next = ::openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return Failure("cannot open the directory of", path, errno);
    owned.Reset(next);
    dir = next;
  }
  const std::string name = relative.substr(start);
  if (name.empty() || name == "." || name == "..") return Failure("cannot write", path, EISDIR);
  if (options.likelyNew || options.onlyNew) {
    if (std::optional<Status> done = CreateUnnamed(dir, name, path, data, options)) return *done;
  }
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return Failure("cannot examine", path, errno);
    return ReplaceFile(dir, name, path, data, std::nullopt, options);
  }
  if (options.onlyNew) return Failure("will not replace", path, EEXIST);
  if (S_ISDIR(st.st_mode)) return Failure("cannot write", path, EISDIR);
  // A link (or a pipe, a device) at the name is replaced itself: what it
  // leads to is left alone.
  if (!S_ISREG(st.st_mode)) return ReplaceFile(dir, name, path, data, std::nullopt, options);
  if (::faccessat(dir, name.c_str(), W_OK, AT_EACCESS) != 0) return Failure("may not write", path, errno);
  return ReplaceFile(dir, name, path, data, st.st_mode & 07777, options);
}

}  // namespace quorel::io
