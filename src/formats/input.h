// Whole-file input: a file or standard input read into memory, gzip
// recognised by its magic bytes and inflated; and gzip output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorel {

struct InputOptions {
  // Largest inflated size accepted: a small gzip can inflate to any size,
  // and a structure file this big is not one. Data refused for it never
  // hold more than this and one inflate step (256 KiB) of memory.
  std::uint64_t max_inflated_bytes = std::uint64_t{4} << 30;
};

// The machine's physical memory in bytes (sysconf's pages times the page
// size), 0 when the system does not say.
std::uint64_t PhysicalMemoryBytes();

// The max_inflated_bytes for a run that inflates on `workers` threads at
// once: min(4 GiB, physical / (2 * workers)), so that all the workers'
// refused inputs together hold at most half the physical memory; 4 GiB
// when physical is 0 (unknown); workers 0 counts as 1.
std::uint64_t DefaultMaxInflatedBytes(unsigned workers, std::uint64_t physical = PhysicalMemoryBytes());

struct InputBytes {
  std::string bytes;     // the content, inflated when the file was gzip
  bool gzipped = false;  // whether it was
};

// Reads path ("-" for standard input) whole. Throws FileError when it cannot
// be read (ENOENT for a missing file, EISDIR for a directory) and Error for
// a regular file that ends before the size it had when opened ("path: file
// cut short while it was read") and for gzip data that is truncated,
// corrupt or too large.
InputBytes ReadInput(const std::string& path, const InputOptions& options = {});

// ReadInput for many files in turn on one thread, with less work per file:
// the directory of the last file stays open, so that the next one in it is
// opened by its name alone, and a text given back is read into again
// rather than a new buffer allocated and zero-filled for every file.
class InputReader {
 public:
  InputReader() = default;
  ~InputReader();
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  // As ReadInput. known_size: the size a stat of path found just before,
  // when it found a regular file (else -1). One read that ends at that
  // size is the whole file; any other outcome (the file grew, shrank or is
  // no longer a regular file) is read again as ReadInput reads it. The
  // file is opened without waiting, so a pipe put in its place meanwhile
  // does not hold the open up.
  InputBytes read(const std::string& path, const InputOptions& options = {}, std::int64_t known_size = -1);
  // Keeps text's memory for the next read (the larger buffer of two), and
  // leaves text empty either way.
  void recycle(std::string& text);

 private:
  std::string dir_;  // the directory dir_fd_ is, as the paths spell it
  int dir_fd_ = -1;
  std::string spare_;
};

// The two magic bytes of a gzip member at the start of data.
bool IsGzip(std::string_view data);

// What Gunzip held: the most bytes of its buffers alive at once, counted
// by their capacity.
struct GunzipStats {
  std::size_t peak_bytes = 0;
};

// Inflates gzip data, every concatenated member in turn (zero padding after
// the last one is accepted). name is for messages only. Throws Error for
// truncated or invalid data and for output beyond the limit ("name: gzip
// data inflate to more than N bytes; refused"). stats, when given, is kept
// up to date while inflating, so it holds the peak also when Gunzip throws.
std::string Gunzip(std::string_view data, const std::string& name, const InputOptions& options = {},
                   GunzipStats* stats = nullptr);

// One gzip member holding data.
std::string Gzip(std::string_view data);

}  // namespace quorel
