// One entry point for structure files: gzip or not, PDB or mmCIF, judged
// from the content.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/builder.h"
#include "core/diagnostics.h"
#include "core/dictionary.h"
#include "core/structure.h"
#include "formats/detect.h"
#include "formats/input.h"

namespace quorel {

// A structure file's text as read, kept for those who write a copy of it.
struct InputText {
  std::string bytes;  // inflated when the file was gzip
  bool gzipped = false;
  Format format = Format::kUnknown;
};

// Reads path ("-" for standard input), inflates and detects. Throws
// FileError when it cannot be read and Error for bad gzip data.
InputText LoadInput(const std::string& path, const InputOptions& options = {});
// The same through reader, one of many files in turn (InputReader::read).
InputText LoadInput(const std::string& path, const InputOptions& options, InputReader& reader,
                    std::int64_t known_size = -1);

// Parses text already loaded; name is for messages. Throws Error
// "name: neither PDB nor mmCIF" when the format is unknown. A name whose
// extension says the other format adds a diagnostic. Under the console
// program's reading when console is given, else under the engine's rules.
Structure ParseInput(const InputText& input, const std::string& name, const Dictionary& dictionary,
                     const BuildOptions& options, Diagnostics& diagnostics,
                     const ConsoleReading* console = nullptr);

// LoadInput and ParseInput.
Structure ReadStructure(const std::string& path, const Dictionary& dictionary, const BuildOptions& options,
                        Diagnostics& diagnostics, const ConsoleReading* console = nullptr);

// The same for bytes in memory (gzip or not).
Structure ParseStructure(std::string_view bytes, const std::string& name, const Dictionary& dictionary,
                         const BuildOptions& options, Diagnostics& diagnostics,
                         const ConsoleReading* console = nullptr);

}  // namespace quorel
