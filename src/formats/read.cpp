/*
 * Turns a path or a block of bytes into a Structure in two stages: first inflated text tagged with
 * the format found in its content, then the parser for that format. Both routes meet in
 * ParseInput, so files and memory get the same checks and diagnostics.
 */
#include "formats/read.h"

#include <utility>

#include "core/error.h"
#include "core/pdb_reader.h"
#include "formats/mmcif.h"
#include "formats/names.h"

namespace quorel {

namespace {

InputText Detected(InputBytes in) {
  InputText text;
  // Detection has to come before the move, which gives in.bytes away.
  text.format = DetectFormat(in.bytes);
  text.bytes = std::move(in.bytes);
  text.gzipped = in.gzipped;
  return text;
}

}  // namespace

InputText LoadInput(const std::string& path, const InputOptions& options) {
  return Detected(ReadInput(path, options));
}

InputText LoadInput(const std::string& path, const InputOptions& options, InputReader& reader,
                    std::int64_t known_size) {
  return Detected(reader.read(path, options, known_size));
}

Structure ParseInput(const InputText& input, const std::string& name, const Dictionary& dictionary,
                     const BuildOptions& options, Diagnostics& diagnostics, const ConsoleReading* console) {
  if (input.format == Format::kUnknown)
    throw Error(name, 0, input.bytes.empty() ? "empty file: neither PDB nor mmCIF" : "neither PDB nor mmCIF");
  const Format named = FormatOfName(name);
  // The content decides and the name can only add a diagnostic: PDB text called x.cif is parsed as
  // PDB. A name without a known extension adds nothing.
  if (named != Format::kUnknown && named != input.format) {
    Diagnostic d;
    d.side = options.side;
    d.file = name;
    d.text = std::string("named as ") + FormatName(named) + " but holds " + FormatName(input.format) +
             "; read as " + FormatName(input.format);
    diagnostics.push_back(std::move(d));
  }
  if (input.format == Format::kMmcif)
    return ParseMmcif(input.bytes, name, dictionary, options, diagnostics, console);
  // The mmCIF parser takes console as an argument, null or not; PDB has a separate parser for it,
  // which needs a reference, hence the null test.
  if (console != nullptr)
    return ParseConsolePdb(input.bytes, name, dictionary, *console, options, diagnostics);
  return ParsePdb(input.bytes, name, dictionary, options, diagnostics);
}

Structure ReadStructure(const std::string& path, const Dictionary& dictionary, const BuildOptions& options,
                        Diagnostics& diagnostics, const ConsoleReading* console) {
  return ParseInput(LoadInput(path), path, dictionary, options, diagnostics, console);
}

Structure ParseStructure(std::string_view bytes, const std::string& name, const Dictionary& dictionary,
                         const BuildOptions& options, Diagnostics& diagnostics,
                         const ConsoleReading* console) {
  InputText text;
  // Gzip is recognised from the bytes, not from name, and inflated first because DetectFormat must
  // see the plain text.
  if (IsGzip(bytes)) {
    text.bytes = Gunzip(bytes, name);
    text.gzipped = true;
  } else {
    text.bytes = std::string(bytes);
  }
  text.format = DetectFormat(text.bytes);
  return ParseInput(text, name, dictionary, options, diagnostics, console);
}

}  // namespace quorel
