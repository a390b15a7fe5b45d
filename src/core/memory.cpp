#include "core/memory.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "core/error.h"
#include "core/memory_testing.h"
#include "core/parallel.h"
#include "core/pdb_reader.h"

namespace quorel {

namespace {

std::atomic<testing_hooks::BeforeRead> g_before_read{nullptr};

void BeforeRead(const std::string& path) {
  if (const testing_hooks::BeforeRead hook = g_before_read.load(std::memory_order_acquire)) hook(path);
}

// Mapped file texts, so that a bus error inside one (its file was cut short
// after it was mapped) is told from any other. A fixed table of atomics:
// the handler may run on any thread at any moment, and may neither lock
// nor allocate.
constexpr std::size_t kMappedTexts = 64;

struct MappedRange {
  std::atomic<bool> taken{false};
  std::atomic<std::uintptr_t> begin{0};  // 0 while the entry holds no range
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> cut{false};
};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the bus error handler reads the table without locks");

MappedRange g_mapped[kMappedTexts];
// Both written once, before the handler is installed.
struct sigaction g_previous_bus {};
std::uintptr_t g_page = 4096;

bool ZeroPages(std::uintptr_t from, std::size_t bytes) {
  return ::mmap(reinterpret_cast<void*>(from), bytes, PROT_READ, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1,
                0) != MAP_FAILED;
}

// A bus error outside the mapped texts goes where it went before: to the
// handler that was there, else the default (the process ends by it).
void PassOn(int sig, siginfo_t* info, void* context) {
  const struct sigaction& p = g_previous_bus;
  if ((p.sa_flags & SA_SIGINFO) != 0 && p.sa_sigaction != nullptr) {
    p.sa_sigaction(sig, info, context);
    return;
  }
  if ((p.sa_flags & SA_SIGINFO) == 0 && p.sa_handler != SIG_DFL && p.sa_handler != SIG_IGN) {
    p.sa_handler(sig);
    return;
  }
  // Ignored, it stays ignored when a process sent it; a fault would only
  // come back at once.
  if ((p.sa_flags & SA_SIGINFO) == 0 && p.sa_handler == SIG_IGN && info->si_code <= 0) return;
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);  // pending while the handler runs: delivered when it returns
}

// A page of a mapped text past its file's end: zero pages from there to
// the end of the text (the pages after it lie past the end as well, and
// each would fault on its own), and the text marked as cut. The reading
// goes on over zeros; the reader then reports the cut (check_whole).
void OnBusError(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (MappedRange& r : g_mapped) {
    const std::uintptr_t begin = r.begin.load(std::memory_order_acquire);
    if (begin == 0 || at < begin) continue;
    const std::uintptr_t end = r.end.load(std::memory_order_acquire);
    if (at >= end) continue;
    const std::uintptr_t page = at & ~(g_page - 1);
    if (ZeroPages(page, end - page) || ZeroPages(page, g_page)) {
      r.cut.store(true, std::memory_order_release);
      errno = saved_errno;
      return;
    }
    break;
  }
  errno = saved_errno;
  PassOn(sig, info, context);
}

bool InstallBusHandler() {
  g_page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  if (::sigaction(SIGBUS, nullptr, &g_previous_bus) != 0) return false;
  struct sigaction a {};
  a.sa_sigaction = OnBusError;
  a.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&a.sa_mask);
  return ::sigaction(SIGBUS, &a, nullptr) == 0;
}

// Installed once, when the first file is mapped. Without it files are
// read, not mapped.
bool BusErrorsCaught() {
  static const bool installed = InstallBusHandler();
  return installed;
}

// An entry of the table for [begin, end), -1 when all are taken.
int Register(std::uintptr_t begin, std::uintptr_t end) {
  for (std::size_t k = 0; k < kMappedTexts; ++k) {
    MappedRange& r = g_mapped[k];
    bool free = false;
    if (!r.taken.compare_exchange_strong(free, true, std::memory_order_acq_rel)) continue;
    r.cut.store(false, std::memory_order_relaxed);
    r.end.store(end, std::memory_order_release);
    r.begin.store(begin, std::memory_order_release);
    return static_cast<int>(k);
  }
  return -1;
}

// Before the range is unmapped: an address the system hands out again
// must not be taken for this text.
void Unregister(int k) {
  MappedRange& r = g_mapped[k];
  r.begin.store(0, std::memory_order_release);
  r.end.store(0, std::memory_order_release);
  r.taken.store(false, std::memory_order_release);
}

// Opens path for reading and examines it; a directory is refused.
int OpenToRead(const std::string& path, struct stat& st) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError(path, errno, "cannot open");
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    throw FileError(path, e, "cannot read");
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw FileError(path, EISDIR, "cannot read");
  }
  return fd;
}

// The rest of an open file, closing it.
std::string ReadAll(int fd, const struct stat& st, const std::string& path) {
  BeforeRead(path);
  std::string data;
  if (S_ISREG(st.st_mode)) data.reserve(static_cast<std::size_t>(st.st_size));
  char block[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      throw FileError(path, e, "cannot read");
    }
    if (n == 0) break;
    data.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (S_ISREG(st.st_mode) && data.size() < static_cast<std::size_t>(st.st_size)) throw FileCutShort(path);
  return data;
}

// Below this size a file's pages are mapped in one call when it is opened:
// one thread, or a few, read it.
constexpr off_t kPopulateBytes = off_t{1} << 20;
// From this size a mapping is dropped in parts on several threads.
constexpr std::size_t kReleaseInPartsBytes = std::size_t{8} << 20;

}  // namespace

std::string ReadWholeFile(const std::string& path) {
  struct stat st {};
  const int fd = OpenToRead(path, st);
  return ReadAll(fd, st, path);
}

FileCutShort::FileCutShort(const std::string& path)
    : FileError(path, EIO, "cannot read"),
      message_((path.empty() ? std::string() : path + ": ") + "file cut short while it was read") {}

FileText::FileText(const std::string& path) : path_(path) {
  struct stat st {};
  const int fd = OpenToRead(path, st);
  if (S_ISREG(st.st_mode) && st.st_size > 0 && BusErrorsCaught()) {
    // A large text is read in parts on several threads, each of which
    // maps its own pages as it goes: populated here, they would be mapped
    // one after another before any part starts.
    const int populate = st.st_size < kPopulateBytes ? MAP_POPULATE : 0;
    if (Map(fd, static_cast<std::size_t>(st.st_size), populate)) {
      BeforeRead(path);
      return;
    }
  }
  copy_ = ReadAll(fd, st, path);
  data_ = copy_.data();
  size_ = copy_.size();
}

bool FileText::Map(int fd, std::size_t size, int populate) {
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | populate, fd, 0);
  if (p == MAP_FAILED) return false;
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  const int range = Register(begin, begin + (size + g_page - 1) / g_page * g_page);
  if (range < 0) {
    ::munmap(p, size);
    return false;
  }
  map_ = p;
  data_ = static_cast<const char*>(p);
  size_ = size;
  fd_ = fd;
  range_ = range;
  ::madvise(p, size_, MADV_SEQUENTIAL);
  return true;
}

void FileText::check_whole() const {
  if (range_ < 0) return;  // read into memory: ReadAll looked
  struct stat st {};
  // A cut within the last page faults nowhere: its bytes read as zeros.
  if (g_mapped[range_].cut.load(std::memory_order_acquire) ||
      (::fstat(fd_, &st) == 0 && st.st_size < static_cast<off_t>(size_)))
    throw FileCutShort(path_);
}

void FileText::release() {
  if (map_ != nullptr && size_ >= kReleaseInPartsBytes) {
    // Dropping the pages of a 30 MB mapping takes the kernel about 3 ms on
    // one thread: parts of the range are dropped side by side, and the
    // unmapping that follows finds nothing left to drop.
    const std::size_t parts = PartsFor(size_, kReleaseInPartsBytes / 2, 8);
    const auto begin = reinterpret_cast<std::uintptr_t>(map_);
    const std::uintptr_t page = 4096;
    try {
      RunParts(parts, [&](std::size_t k) {
        const std::uintptr_t from = begin + (size_ * k / parts) / page * page;
        const std::uintptr_t to =
            k + 1 == parts ? begin + size_ : begin + (size_ * (k + 1) / parts) / page * page;
        if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
      });
    } catch (...) {
      // Short of memory (this also runs in the destructor): the unmapping
      // drops what is left.
    }
  }
  if (range_ >= 0) Unregister(range_);
  if (map_ != nullptr) ::munmap(map_, size_);
  if (fd_ >= 0) ::close(fd_);
  range_ = -1;
  fd_ = -1;
  map_ = nullptr;
  std::string().swap(copy_);
  data_ = nullptr;
  size_ = 0;
}

FileText::~FileText() { release(); }

void KeepLargeBlocksMapped() {
#ifdef M_MMAP_THRESHOLD
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

void ReuseFreedMemory() {
#if defined(M_TRIM_THRESHOLD) && defined(M_TOP_PAD)
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
#endif
}

namespace testing_hooks {

void SetBeforeRead(BeforeRead hook) { g_before_read.store(hook, std::memory_order_release); }

}  // namespace testing_hooks

}  // namespace quorel
