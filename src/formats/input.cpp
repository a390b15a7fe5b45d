#include "formats/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>
#include <vector>

#include "core/error.h"
#include "formats/input_testing.h"

namespace quorel {

namespace {

std::atomic<testing_hooks::BeforeInputRead> before_input_read{nullptr};

// Closes the descriptor on every path out of ReadAll.
struct Descriptor {
  int fd = -1;
  bool owned = false;
  ~Descriptor() {
    if (owned && fd >= 0) ::close(fd);
  }
};

// Reads a file whole: path (standard input for "-") or, when opened by
// name in a directory the caller holds, name in dir (path then only names
// it in messages). data's bytes are only written over: it may be an earlier
// text given back, whose memory is used again. known: InputReader::read's
// known_size.
std::string ReadAll(const std::string& path, int dir, const char* name, std::int64_t known,
                    std::string data) {
  Descriptor d;
  const bool standard_input = path == "-";
  const bool expected = known >= 0 && !standard_input;
  if (standard_input) {
    d.fd = STDIN_FILENO;
  } else {
    d.fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC | (expected ? O_NONBLOCK : 0));
    if (d.fd < 0) throw FileError(path, errno, "cannot open");
    d.owned = true;
  }
  const auto hook = [&] {
    if (const testing_hooks::BeforeInputRead h = before_input_read.load(std::memory_order_acquire)) h(path);
  };
  std::size_t size = 0;
  ssize_t first = -1;
  if (expected) {
    // One byte more than expected: a read that stops at the size is the
    // end of the file, and takes no stat of its own.
    hook();
    const auto want = static_cast<std::size_t>(known) + 1;
    if (data.size() < want) data.resize(want);
    do {
      first = ::read(d.fd, &data[0], want);
    } while (first < 0 && errno == EINTR);
    if (first == static_cast<ssize_t>(known)) {
      data.resize(static_cast<std::size_t>(known));
      return data;
    }
  }
  struct stat st {};
  if (::fstat(d.fd, &st) != 0) throw FileError(path, errno, "cannot read");
  if (S_ISDIR(st.st_mode)) throw FileError(path, EISDIR, "cannot read");
  const bool regular = S_ISREG(st.st_mode);
  if (expected) {
    // Not the file that was found: a regular file is read again from its
    // start, as it is now; anything else goes on from what it gave, and
    // waits for more as a pipe does.
    if (regular) {
      if (first > 0 && ::lseek(d.fd, 0, SEEK_SET) != 0) throw FileError(path, errno, "cannot read");
    } else {
      size = first > 0 ? static_cast<std::size_t>(first) : 0;
      const int flags = ::fcntl(d.fd, F_GETFL);
      if (flags >= 0) ::fcntl(d.fd, F_SETFL, flags & ~O_NONBLOCK);
    }
  } else if (!standard_input) {
    hook();
  }

  // Regular files are read in one piece; pipes grow the buffer as they go.
  const std::size_t capacity = regular ? static_cast<std::size_t>(st.st_size) + 1 : 1 << 16;
  if (data.size() < capacity) data.resize(capacity);
  for (;;) {
    if (size == data.size()) data.resize(data.size() * 2);
    const std::size_t asked = data.size() - size;
    const ssize_t got = ::read(d.fd, &data[size], asked);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileError(path, errno, "cannot read");
    }
    if (got == 0) {
      // Shorter than when it was opened: another program is cutting it (or
      // rewriting it in place), and what was read is no whole file.
      if (regular && size < static_cast<std::size_t>(st.st_size))
        throw Error(path, 0, "file cut short while it was read");
      break;
    }
    size += static_cast<std::size_t>(got);
    // Less than asked with all the bytes the file had: its end, known
    // without one read more. (Some file systems return short reads before
    // the end; those read on.)
    if (regular && static_cast<std::size_t>(got) < asked && size >= static_cast<std::size_t>(st.st_size))
      break;
  }
  data.resize(size);
  return data;
}

// zlib counts in uInt: feed and drain large buffers a piece at a time.
constexpr std::size_t kZlibStep = std::size_t{1} << 30;

uInt Step(std::size_t left) { return static_cast<uInt>(std::min(left, kZlibStep)); }

// Inflated bytes, held so that growing never copies what is held: one
// buffer of the guessed size first, then blocks, each at most what is left
// below the limit. What refused data cost is the limit and one step; only
// a text accepted past its guess is copied once, into one string, at the
// end. No buffer is filled before inflate writes it.
class Inflated {
 public:
  static constexpr std::size_t kStep = std::size_t{1} << 18;  // bytes inflated at a time

  // guess and limit: the bytes expected and those to be held at most.
  Inflated(std::size_t guess, std::size_t limit, GunzipStats* stats)
      : limit_(limit), step_size_(std::min(kStep, limit)), step_(new char[step_size_]), stats_(stats) {
    first_.reserve(std::min(guess, limit));
    note();
  }

  std::size_t size() const { return size_; }
  // Where inflate writes next, and how much.
  char* step() { return step_.get(); }
  std::size_t step_size() const { return step_size_; }
  // Keeps n bytes inflated into step().
  void keep(std::size_t n) {
    const char* from = step_.get();
    size_ += n;
    const std::size_t first = std::min(n, first_.capacity() - first_.size());
    first_.append(from, first);
    from += first;
    n -= first;
    while (n > 0) {
      if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
        // A quarter of what is held: blocks stay few (some 40 from 1 MiB
        // to 4 GiB) and the last one's unused part small. Every buffer so
        // far is full, so held_ is the size before these n bytes.
        blocks_.emplace_back();
        blocks_.back().reserve(std::min(std::max(held_ / 4, kStep), limit_ - held_));
        note();
      }
      std::string& block = blocks_.back();
      const std::size_t part = std::min(n, block.capacity() - block.size());
      block.append(from, part);
      from += part;
      n -= part;
    }
  }
  // The bytes as one string.
  std::string take() {
    if (blocks_.empty()) return std::move(first_);
    std::string all;
    all.reserve(size_);
    extra_ = all.capacity();
    note();
    all.append(first_);
    first_ = std::string();
    for (std::string& block : blocks_) {
      all.append(block);
      block = std::string();
    }
    return all;
  }

 private:
  void note() {
    held_ = first_.capacity();
    for (const std::string& block : blocks_) held_ += block.capacity();
    if (stats_ != nullptr) stats_->peak_bytes = std::max(stats_->peak_bytes, held_ + extra_ + step_size_);
  }

  std::size_t limit_, step_size_;
  std::string first_;
  std::vector<std::string> blocks_;
  std::unique_ptr<char[]> step_;
  GunzipStats* stats_;
  std::size_t size_ = 0, held_ = 0, extra_ = 0;
};

struct Inflater {
  z_stream z{};
  bool ready = false;
  ~Inflater() {
    if (ready) inflateEnd(&z);
  }
};

}  // namespace

std::uint64_t PhysicalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

std::uint64_t DefaultMaxInflatedBytes(unsigned workers, std::uint64_t physical) {
  constexpr std::uint64_t kMost = std::uint64_t{4} << 30;
  if (physical == 0) return kMost;
  return std::min(kMost, physical / (2 * std::uint64_t{std::max(workers, 1u)}));
}

bool IsGzip(std::string_view data) {
  return data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1f &&
         static_cast<unsigned char>(data[1]) == 0x8b;
}

std::string Gunzip(std::string_view data, const std::string& name, const InputOptions& options,
                   GunzipStats* stats) {
  Inflater inf;
  // 16 + MAX_WBITS: gzip wrapper only, so a member's header and trailer are checked.
  if (inflateInit2(&inf.z, 16 + MAX_WBITS) != Z_OK) throw Error(name, 0, "cannot start gzip inflation");
  inf.ready = true;

  // One byte past the cap is enough to refuse: no more is ever inflated.
  const std::size_t limit =
      static_cast<std::size_t>(std::min<std::uint64_t>(options.max_inflated_bytes, SIZE_MAX - 1)) + 1;
  auto refuse = [&] {
    return Error(
        name, 0,
        "gzip data inflate to more than " + std::to_string(options.max_inflated_bytes) + " bytes; refused");
  };
  // The trailer of the last member holds its size modulo 2^32: a first
  // guess, exact for one member below 4 GiB, and never past what deflate
  // can make of this much input.
  std::size_t guess = data.size() * 4;
  if (data.size() >= 18) {
    const auto* t = reinterpret_cast<const unsigned char*>(data.data() + data.size() - 4);
    const std::size_t isize = t[0] | (t[1] << 8) | (t[2] << 16) | (std::size_t{t[3]} << 24);
    guess = std::max(guess, std::min(isize, data.size() * 1032));
  }
  Inflated out(std::max<std::size_t>(guess, 64), limit, stats);
  const auto* in = reinterpret_cast<const Bytef*>(data.data());
  std::size_t in_left = data.size();

  for (;;) {
    const std::size_t room = limit - out.size();
    if (room == 0) throw refuse();
    inf.z.next_in = const_cast<Bytef*>(in);
    inf.z.avail_in = Step(in_left);
    inf.z.next_out = reinterpret_cast<Bytef*>(out.step());
    inf.z.avail_out = static_cast<uInt>(std::min(room, out.step_size()));
    const uInt in_given = inf.z.avail_in, out_given = inf.z.avail_out;
    const int rc = inflate(&inf.z, Z_NO_FLUSH);
    in += in_given - inf.z.avail_in;
    in_left -= in_given - inf.z.avail_in;
    out.keep(out_given - inf.z.avail_out);

    if (rc == Z_STREAM_END) {
      // Zero bytes after the last member are padding some tools add.
      const auto* rest = reinterpret_cast<const char*>(in);
      if (std::all_of(rest, rest + in_left, [](char c) { return c == 0; })) break;
      if (!IsGzip(std::string_view(rest, in_left)))
        throw Error(name, 0, "not valid gzip data after the end of a gzip member");
      inflateReset(&inf.z);
      continue;
    }
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR && inf.z.avail_out == 0) continue;
    if (rc == Z_BUF_ERROR && in_left == 0) throw Error(name, 0, "truncated gzip data");
    if (rc == Z_MEM_ERROR) throw Error(name, 0, "out of memory inflating gzip data");
    const std::string detail = inf.z.msg ? std::string(" (") + inf.z.msg + ")" : "";
    throw Error(name, 0, "not valid gzip data" + detail);
  }
  if (out.size() > options.max_inflated_bytes) throw refuse();
  return out.take();
}

std::string Gzip(std::string_view data) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw Error("cannot start gzip compression");
  std::string out(deflateBound(&z, static_cast<uLong>(std::min<std::size_t>(data.size(), ULONG_MAX))) + 64,
                  '\0');
  const auto* in = reinterpret_cast<const Bytef*>(data.data());
  std::size_t in_left = data.size();
  std::size_t out_size = 0;
  for (;;) {
    if (out_size == out.size()) out.resize(out.size() * 2);
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = Step(in_left);
    z.next_out = reinterpret_cast<Bytef*>(&out[out_size]);
    z.avail_out = Step(out.size() - out_size);
    const uInt in_given = z.avail_in, out_given = z.avail_out;
    const int rc = deflate(&z, in_left <= kZlibStep ? Z_FINISH : Z_NO_FLUSH);
    in += in_given - z.avail_in;
    in_left -= in_given - z.avail_in;
    out_size += out_given - z.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      deflateEnd(&z);
      throw Error("gzip compression failed");
    }
  }
  deflateEnd(&z);
  out.resize(out_size);
  return out;
}

InputBytes ReadInput(const std::string& path, const InputOptions& options) {
  InputBytes result;
  result.bytes = ReadAll(path, AT_FDCWD, path.c_str(), -1, std::string());
  if (IsGzip(result.bytes)) {
    result.bytes = Gunzip(result.bytes, path, options);
    result.gzipped = true;
  }
  return result;
}

InputReader::~InputReader() {
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

InputBytes InputReader::read(const std::string& path, const InputOptions& options, std::int64_t known_size) {
  int dir = AT_FDCWD;
  const char* name = path.c_str();
  // By name in its directory where the path has one: the same file as by
  // the whole path, without walking the directories again. A directory
  // that cannot be opened leaves the path to the open, whose error is
  // the file's.
  const std::size_t slash = path.rfind('/');
  if (path != "-" && slash != std::string::npos && slash > 0 && slash + 1 < path.size() &&
      path.size() < PATH_MAX) {
    const std::string_view dir_text(path.data(), slash);
    if (dir_fd_ < 0 || dir_ != dir_text) {
      if (dir_fd_ >= 0) ::close(dir_fd_);
      dir_.assign(dir_text);
      dir_fd_ = ::open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (dir_fd_ >= 0) {
      dir = dir_fd_;
      name = path.c_str() + slash + 1;
    }
  }
  InputBytes result;
  result.bytes = ReadAll(path, dir, name, known_size, std::move(spare_));
  spare_ = std::string();
  if (IsGzip(result.bytes)) {
    std::string packed = std::move(result.bytes);
    result.bytes = Gunzip(packed, path, options);
    result.gzipped = true;
    recycle(packed);
  }
  return result;
}

void InputReader::recycle(std::string& text) {
  // A buffer kept is as long as its text was: reading into it again writes
  // over those bytes without filling them first. One of a huge file is
  // not kept for the rest of a run.
  constexpr std::size_t kMostKept = std::size_t{16} << 20;
  if (text.capacity() > spare_.capacity() && text.capacity() <= kMostKept) spare_ = std::move(text);
  text = std::string();
}

}  // namespace quorel

namespace quorel::testing_hooks {

void SetBeforeInputRead(BeforeInputRead hook) { before_input_read.store(hook, std::memory_order_release); }

}  // namespace quorel::testing_hooks
