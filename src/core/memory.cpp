#include "core/memory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/error.h"
#include "core/pdb_reader.h"

namespace quorel {

FileText::FileText(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError(path, errno, "cannot open");
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    throw FileError(path, e, "cannot read");
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw FileError(path, EISDIR, "cannot read");
  }
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (p != MAP_FAILED) {
      ::close(fd);
      map_ = p;
      data_ = static_cast<const char*>(p);
      size_ = static_cast<std::size_t>(st.st_size);
      ::madvise(p, size_, MADV_SEQUENTIAL);
      return;
    }
  }
  ::close(fd);
  copy_ = ReadWholeFile(path);
  data_ = copy_.data();
  size_ = copy_.size();
}

void FileText::release() {
  if (map_ != nullptr) ::munmap(map_, size_);
  map_ = nullptr;
  std::string().swap(copy_);
  data_ = nullptr;
  size_ = 0;
}

FileText::~FileText() { release(); }

}  // namespace quorel
