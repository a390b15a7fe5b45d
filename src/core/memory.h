// Reserving large vectors and texts that are filled once from start to
// end, and reading whole files without copying them.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorel {

// Reserves room for n elements up front, so the block is filled once
// without moving; a block of megabytes is asked to live on huge pages, so
// filling it takes a few hundred page faults instead of one per 4 KB.
// Room that stays unused is address space only.
template <typename Container>
void ReserveLarge(Container& v, std::size_t n) {
  v.reserve(n);
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::size_t kHugeWorth = std::size_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(v.data() + v.size());
  const auto end = reinterpret_cast<std::uintptr_t>(v.data() + v.capacity());
  const std::uintptr_t first = (begin + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t last = end & ~(kPage - 1);
  if (last > first && last - first >= kHugeWorth)
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// For executables only (a host process such as an interpreter owns its
// allocator's settings): fixes the allocator's threshold for mapping a
// block on its own. Large blocks (file texts, records, atoms, output text)
// come and go one after another; mapped on their own, a freed one goes back
// to the system at once. Left to itself the allocator raises the threshold
// after the first such free and keeps later blocks in its heap, resident
// after they are freed.
void KeepLargeBlocksMapped();

// For executables that take many small inputs one after another: memory
// freed after one input stays with the process for the next, instead of
// going back to the system and being faulted in again (about a sixth of
// a batch's time). Large blocks stay mapped on their own as above.
void ReuseFreedMemory();

// A file that became shorter while it was read (another process truncated
// it): "<path>: file cut short while it was read". A FileError (EIO), so
// that it fails where a file that cannot be read fails.
class FileCutShort : public FileError {
 public:
  explicit FileCutShort(const std::string& path);
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The whole content of a file. Throws FileError when it cannot be opened
// or read (a directory included), FileCutShort when a regular file ends
// before the size it had when it was opened.
std::string ReadWholeFile(const std::string& path);

// A file's content, mapped read-only where it is a regular file (a small
// one's pages come from the page cache in one call, not one fault per page;
// a large one's as the threads that read its parts reach them), read into
// memory otherwise (a pipe, a device). Throws FileError when the file
// cannot be opened or read, or is a directory.
//
// A mapped file cut short while it is read does not end the process: its
// pages past the new end read as zeros, and check_whole() reports it.
class FileText {
 public:
  explicit FileText(const std::string& path);
  ~FileText();
  FileText(const FileText&) = delete;
  FileText& operator=(const FileText&) = delete;
  std::string_view view() const { return {data_, size_}; }
  // Throws FileCutShort when the file became shorter than the text while
  // it was read. Call once view() has been read through, before what was
  // read from it is used, and before release().
  void check_whole() const;
  // Gives the memory back early.
  void release();

 private:
  bool Map(int fd, std::size_t size, int populate);

  std::string path_;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  void* map_ = nullptr;
  int fd_ = -1;     // kept open while mapped: its size tells a cut
  int range_ = -1;  // the mapping's entry in the table of mapped texts
  std::string copy_;
};

}  // namespace quorel
