// Whole-file input: a file or standard input read into memory, gzip
// recognised by its magic bytes and inflated; and gzip output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorel {

struct InputOptions {
  // Largest inflated size accepted: a small gzip can inflate to any size,
  // and a structure file this big is not one.
  std::uint64_t max_inflated_bytes = std::uint64_t{4} << 30;
};

struct InputBytes {
  std::string bytes;     // the content, inflated when the file was gzip
  bool gzipped = false;  // whether it was
};

// Reads path ("-" for standard input) whole. Throws FileError when it cannot
// be read (ENOENT for a missing file, EISDIR for a directory) and Error for
// gzip data that is truncated, corrupt or too large.
InputBytes ReadInput(const std::string& path, const InputOptions& options = {});

// The two magic bytes of a gzip member at the start of data.
bool IsGzip(std::string_view data);

// Inflates gzip data, every concatenated member in turn (zero padding after
// the last one is accepted). name is for messages only. Throws Error for
// truncated or invalid data and for output beyond the limit.
std::string Gunzip(std::string_view data, const std::string& name, const InputOptions& options = {});

// One gzip member holding data.
std::string Gzip(std::string_view data);

}  // namespace quorel
