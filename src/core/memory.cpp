#include "core/memory.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/error.h"
#include "core/parallel.h"
#include "core/pdb_reader.h"

namespace quorel {

namespace {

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

FileText::FileText(const std::string& path) {
  struct stat st {};
  const int fd = OpenToRead(path, st);
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    // A large text is read in parts on several threads, each of which
    // maps its own pages as it goes: populated here, they would be mapped
    // one after another before any part starts.
    const int populate = st.st_size < kPopulateBytes ? MAP_POPULATE : 0;
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | populate, fd, 0);
    if (p != MAP_FAILED) {
      ::close(fd);
      map_ = p;
      data_ = static_cast<const char*>(p);
      size_ = static_cast<std::size_t>(st.st_size);
      ::madvise(p, size_, MADV_SEQUENTIAL);
      return;
    }
  }
  copy_ = ReadAll(fd, st, path);
  data_ = copy_.data();
  size_ = copy_.size();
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
  if (map_ != nullptr) ::munmap(map_, size_);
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

}  // namespace quorel
