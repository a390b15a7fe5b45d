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
