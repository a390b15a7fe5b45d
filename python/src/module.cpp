// The Python module quorel._quorel: pybind11 definitions over the engine
// and the results model (reading, comparing one target or many, moved
// coordinates and files, Superpose, torsions). Conversions only: the
// comparisons, their figures and the moved files come from the results
// layer, as quorel-batch has them.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/builder.h"
#include "core/compare.h"
#include "core/diagnostics.h"
#include "core/dictionary.h"
#include "core/error.h"
#include "core/pdb_names.h"
#include "core/pdb_reader.h"
#include "core/structure.h"
#include "core/superpose.h"
#include "core/torsion.h"
#include "formats/read.h"
#include "host/cores.h"
#include "io/atomic_file.h"
#include "results/figures.h"
#include "results/moved.h"
#include "results/options.h"
#include "results/target.h"

namespace py = pybind11;

namespace quorel::python {

namespace {

// A structure as Python sees it: immutable once read, shared by the
// comparisons that use it (also across threads), with its read's warnings.
struct PyStructure {
  // Copying a PyStructure copies this pointer and not the atoms, which is how an Input or a
  // comparison holds a structure cheaply. The pointee is const because coordinate views and
  // running comparisons may read it at the same time; a change means making a new Structure, as
  // model() does.
  std::shared_ptr<const Structure> s;
  std::vector<std::string> warnings;
  // write_moved reads this flag: a structure built in memory has a toolkit's name as its path,
  // which must not be opened as a file. model() copies the flag to the structure it returns.
  bool from_file = true;  // else made from another toolkit's structure in memory
};

using DictionaryPtr = std::shared_ptr<const Dictionary>;

// Guards the two variables below, which _set_default_dictionary writes and DefaultDictionary reads
// and fills. It is taken with the GIL held, so code that may run Python has no place inside the
// locked part: another thread could then get the GIL, wait for this mutex, and neither thread
// would go on.
std::mutex dictionary_mutex;
std::string default_dictionary_path;
DictionaryPtr default_dictionary;

// Loads the default dictionary on first use and hands out the same object afterwards. A load that
// throws leaves the cache null, so the next call tries again. Callers get a shared pointer of
// their own, so a later reset of the cache does not take the dictionary away from a comparison
// still using it.
DictionaryPtr DefaultDictionary() {
  std::lock_guard<std::mutex> lock(dictionary_mutex);
  if (!default_dictionary) {
    if (default_dictionary_path.empty()) throw Error("the package's dictionary path is not set");
    default_dictionary = std::make_shared<const Dictionary>(Dictionary::Load(default_dictionary_path));
  }
  return default_dictionary;
}

// ---- paths ----

constexpr const char* kPathKinds = "str, bytes or os.PathLike";

// The last word of the message is the type name Python gives the object: an int passed as the path
// of Dictionary() yields "Dictionary() argument 'path' must be str, bytes or os.PathLike, not
// int".
[[noreturn]] void ThrowType(const std::string& what, const char* kinds, const py::handle& o) {
  throw py::type_error(what + " must be " + kinds + ", not " + Py_TYPE(o.ptr())->tp_name);
}

// What os.fspath takes: str, bytes, or an object whose type has __fspath__.
bool IsPath(const py::handle& o) {
  // The attribute is looked up on the type, not the object, because Python finds special methods
  // there: an instance that merely carries an __fspath__ attribute of its own is no path to
  // os.fspath either.
  return PyUnicode_Check(o.ptr()) || PyBytes_Check(o.ptr()) ||
         py::hasattr(py::type::handle_of(o), "__fspath__");
}

// A path argument as the engine's byte string, the one conversion of every
// path the module takes: os.fspath, then str encoded as os.fsencode does
// (surrogateescape, so any name os.listdir gives comes back as it was).
// A NUL raises ValueError, as open() does: the C string would end there
// and name another file. what names the argument for the TypeError
// ("read() argument 'path'"), kinds what it accepts.
std::string PathOf(const py::handle& o, const std::string& what, const char* kinds = kPathKinds) {
  // Tested before the converter runs so that the TypeError names the argument; the converter knows
  // nothing of which argument it was given.
  if (!IsPath(o)) ThrowType(what, kinds, o);
  PyObject* encoded = nullptr;
  if (!PyUnicode_FSConverter(o.ptr(), &encoded)) throw py::error_already_set();
  // The converter hands over a new reference. owner takes it before the string is built, so the
  // reference is released even if that allocation throws. The size is read from the bytes object
  // instead of searching for a terminating NUL.
  const auto owner = py::reinterpret_steal<py::bytes>(encoded);
  return std::string(PyBytes_AS_STRING(encoded), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
}

// Engine text for Python (paths, and messages that hold them): decoded as
// os.fsdecode does, so a name that is not UTF-8 neither fails nor changes
// on its way back. A new reference, or null with the error set.
PyObject* NewText(const std::string& s) {
  return PyUnicode_DecodeFSDefaultAndSize(s.data(), static_cast<py::ssize_t>(s.size()));
}

// NewText for code that works with C++ exceptions: a null result is thrown as error_already_set,
// which carries the decoding error Python has pending. It makes a Python object, so the GIL must
// be held.
py::str Text(const std::string& s) {
  PyObject* o = NewText(s);
  if (!o) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(o);
}

std::vector<py::str> Texts(const std::vector<std::string>& lines) {
  std::vector<py::str> out;
  out.reserve(lines.size());
  for (const std::string& l : lines) out.push_back(Text(l));
  return out;
}

// None: the shipped dictionary; a path: that file; a Dictionary: itself.
DictionaryPtr DictionaryOf(const py::object& dictionary, const std::string& function) {
  // The default is looked up only when no dictionary was given, so a caller who passes one does
  // not depend on the package's dictionary path being set.
  if (dictionary.is_none()) return DefaultDictionary();
  if (py::isinstance<Dictionary>(dictionary)) return dictionary.cast<std::shared_ptr<Dictionary>>();
  const std::string path = PathOf(dictionary, function + "() argument 'dictionary'",
                                  "None, str, bytes, os.PathLike or quorel.Dictionary");
  // Loaded anew on each call, with no cache. For many separate calls it is cheaper to build one
  // quorel.Dictionary and pass that, since an instance is shared with the Python object and not
  // read again.
  return std::make_shared<const Dictionary>(Dictionary::Load(path));
}

// ---- options ----
// A keyword of the wrong type raises TypeError naming it ("compare():
// models must be 'first' or 'all', not int"); a value of the right type
// that means nothing raises quorel.Error, as quorel-batch refuses it.

[[noreturn]] void OptionType(const char* function, const char* option, const char* expected,
                             const py::handle& o) {
  throw py::type_error(std::string(function) + "(): " + option + " must be " + expected + ", not " +
                       Py_TYPE(o.ptr())->tp_name);
}

// bool or NumPy's bool (numpy.bool_, numpy.bool from NumPy 2 on).
bool IsBool(const py::handle& o) {
  // NumPy's bool is not Python's bool, so it is told by its type name, which needs no import of
  // NumPy. IsInteger relies on this test too: Python's bool is a subclass of int and would
  // otherwise pass as the number 0 or 1.
  if (PyBool_Check(o.ptr())) return true;
  const char* name = Py_TYPE(o.ptr())->tp_name;
  return std::strcmp(name, "numpy.bool_") == 0 || std::strcmp(name, "numpy.bool") == 0;
}

bool BoolOption(const py::handle& o, const char* function, const char* option) {
  if (!IsBool(o)) OptionType(function, option, "a bool", o);
  return PyObject_IsTrue(o.ptr()) == 1;
}

// An integer: int or what has __index__ (NumPy's integers), not a bool.
bool IsInteger(const py::handle& o) { return !IsBool(o) && PyIndex_Check(o.ptr()); }

// An integer option in [low, high]; one outside says so as range says.
long IntOption(const py::handle& o, const char* function, const char* option, const char* expected, long low,
               long high, const char* range) {
  if (!IsInteger(o)) OptionType(function, option, expected, o);
  // PyNumber_Index turns NumPy's integers and other types with __index__ into a real int, which
  // the conversion to long needs. It can run the object's own code, so an error raised there is
  // passed on unchanged.
  const auto value = py::reinterpret_steal<py::object>(PyNumber_Index(o.ptr()));
  if (!value) throw py::error_already_set();
  int overflow = 0;
  // A number too large for a long sets overflow and raises nothing, so 10**30 ends in the same
  // range message as other values out of bounds. The message prints the Python integer, since v is
  // no more than -1 or 1 short of the truth's sign there. A plain -1 with overflow 0 is a normal
  // value.
  const long v = PyLong_AsLongAndOverflow(value.ptr(), &overflow);
  if (overflow != 0 || v < low || v > high)
    throw Error(std::string(option) + ": " + py::str(value).cast<std::string>() + " is not " + range);
  return v;
}

std::string TextOption(const py::handle& o, const char* function, const char* option, const char* expected) {
  // Checked by hand so that the TypeError names the function and the option. Bytes are refused
  // here, although path arguments accept them.
  if (!PyUnicode_Check(o.ptr())) OptionType(function, option, expected, o);
  return o.cast<std::string>();
}

// A number from lo to hi: a float (NumPy's float64 too) or an int, not a bool.
double RangeOption(const py::handle& o, const char* function, const char* option, double lo, double hi,
                   const char* range) {
  // Integers are let in separately because PyFloat_Check accepts only float and its subclasses.
  // numpy.float64 is such a subclass; numpy.float32 is not and gets the TypeError.
  if (!PyFloat_Check(o.ptr()) && !IsInteger(o)) OptionType(function, option, "a float", o);
  const double v = PyFloat_AsDouble(o.ptr());
  // -1.0 is both a possible value and the sign of an error, so the pending Python error decides.
  // An int too large for a double, such as 10**400, leaves here as OverflowError and does not
  // reach the range message.
  if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  // Written as a negated pair of conditions so that NaN is refused: both comparisons are false for
  // it, while testing v < lo || v > hi would let it through.
  if (!(v >= lo && v <= hi))
    throw Error(std::string(option) + ": " + py::str(o).cast<std::string>() + " is not " + range);
  return v;
}

double FractionOption(const py::handle& o, const char* function, const char* option) {
  return RangeOption(o, function, option, 0.0, 1.0, "a number from 0 to 1");
}

// Model choice of read(): "first", "all" or a serial number.
Structure SelectModels(Structure whole, const py::object& models) {
  constexpr const char* kExpected = "'first', 'all' or a model number";
  // Integers are tried first, as TextOption would refuse them. The INT32 bounds make the cast to a
  // 32-bit serial below exact, and the search for the serial lets an unknown one raise with the
  // structure's path in the message.
  if (IsInteger(models)) {
    const long serial =
        IntOption(models, "read", "models", kExpected, INT32_MIN, INT32_MAX, "a model number");
    const bool found = std::any_of(whole.models.begin(), whole.models.end(),
                                   [&](const Model& m) { return m.serial == serial; });
    if (!found) throw Error(whole.path + ": no model " + std::to_string(serial));
    return whole.model(static_cast<std::int32_t>(serial));
  }
  const std::string m = TextOption(models, "read", "models", kExpected);
  if (m != "all" && m != "first") throw Error("models: '" + m + "' is not first, all or a model number");
  // A structure with one model or none is returned whole, which also keeps front() on the next
  // line away from an empty list. "first" goes by position and not by number: with serials 5 and 7
  // it picks model 5.
  if (m == "all" || whole.models.size() <= 1) return whole;
  return whole.model(whole.models.front().serial);
}

PyStructure ReadFile(const std::string& path, const Dictionary& dictionary, bool aliases, Side side) {
  // Only two members are listed in the returned value, so from_file keeps its default, true. No
  // Python object is touched, which lets callers run this with the GIL released.
  results::TargetInput read = results::ReadTarget(path, dictionary, aliases, side);
  return {std::move(read.structure), std::move(read.read_lines)};
}

// ---- the comparison's options, as quorel-batch takes them ----

struct Options {
  // Options holds C++ values only. MakeOptions copies what it needs out of the Python arguments
  // under the GIL, so the comparison can go on reading this struct after the GIL has been
  // released.
  results::RunOptions run;
  DictionaryPtr dictionary;
};

constexpr const char* kChainsKinds =
    "a dict {target: reference}, a str 'T=R,...' or a list of (target, reference) pairs";

// chains as a dict, "B=A,D=C" or pairs; every form refuses a chain paired
// twice, as --chains does.
std::vector<ChainPairing> ChainsOf(const py::handle& chains, const char* function) {
  std::vector<ChainPairing> out;
  std::string error;
  // error is captured by reference: the results functions fill it before they return false, and
  // fail() then throws that text under the option's name. Calling it before one of them has failed
  // would give an empty reason.
  const auto fail = [&]() { throw Error("chains: " + error); };
  const auto name = [&](const py::handle& o, const char* what) {
    if (!PyUnicode_Check(o.ptr()))
      throw py::type_error(std::string(function) + "(): chains: " + what + " must be str, not " +
                           Py_TYPE(o.ptr())->tp_name);
    return o.cast<std::string>();
  };
  if (PyUnicode_Check(chains.ptr())) {
    if (!results::ParseChains(chains.cast<std::string>(), out, error)) fail();
  } else if (PyDict_Check(chains.ptr())) {
    // Keys are target chains and values reference chains, so {"B": "A"} means the same as the text
    // "B=A". A dict cannot repeat a key, but two keys may share one value, so the pairs still go
    // through AddChainPairing one at a time.
    for (const auto& item : chains.cast<py::dict>())
      if (!results::AddChainPairing(
              {name(item.first, "a target chain"), name(item.second, "a reference chain")}, out, error))
        fail();
  } else if (PyList_Check(chains.ptr()) || PyTuple_Check(chains.ptr())) {
    std::size_t k = 0;
    for (const py::handle item : chains) {
      // The type is tested as well as the length, so a two-letter str such as "BA" is not taken
      // for the pair B and A. The indexing below needs exactly two items. k counts from 0 and
      // tells the caller which item is meant.
      if (!(PyList_Check(item.ptr()) || PyTuple_Check(item.ptr())) || py::len(item) != 2)
        throw Error("chains: item " + std::to_string(k) + " (" + py::repr(item).cast<std::string>() +
                    ") is not a (target, reference) pair");
      const py::sequence pair = py::reinterpret_borrow<py::sequence>(item);
      if (!results::AddChainPairing({name(pair[0], "a target chain"), name(pair[1], "a reference chain")},
                                    out, error))
        fail();
      ++k;
    }
  } else {
    // Sets and generators end here too: the pairs must come in a list or tuple.
    OptionType(function, "chains", kChainsKinds, chains);
  }
  return out;
}

constexpr const char* kScoresKinds =
    "None, a str (lddt, tm, gdt comma-separated, all or none) or a list of str";

// None, "lddt,tm", "all", "none", or names in a list or tuple.
ScoreSet ScoresOf(const py::object& scores, const char* function) {
  // None gives the default ScoreSet, and so does an empty list, for which the loop below adds
  // nothing.
  if (scores.is_none()) return {};
  if (PyUnicode_Check(scores.ptr())) {
    const std::string text = scores.cast<std::string>();
    if (const auto s = ParseScores(text)) return *s;
    throw Error("scores: '" + text + "' is not " + kScoreChoices);
  }
  if (!PyList_Check(scores.ptr()) && !PyTuple_Check(scores.ptr()))
    OptionType(function, "scores", kScoresKinds, scores);
  ScoreSet out;
  for (const py::handle item : scores) {
    if (!PyUnicode_Check(item.ptr())) OptionType(function, "scores", kScoresKinds, scores);
    const std::string text = item.cast<std::string>();
    // Each item goes through the same parser as the text form, so a list item may itself be
    // "lddt,tm". The flags are joined with or, so neither order nor repeats matter: ["lddt", "tm"]
    // and "tm,lddt" set the same two.
    const auto s = ParseScores(text);
    if (!s) throw Error("scores: '" + text + "' is not " + kScoreChoices);
    out.lddt |= s->lddt;
    out.tm |= s->tm;
    out.gdt |= s->gdt;
  }
  return out;
}

Options MakeOptions(const char* function, const py::object& fit, const py::object& chains,
                    const py::object& exclude_mutated, const py::object& window, const py::object& models,
                    const py::object& ref_model, const py::object& aliases, const py::object& dictionary,
                    const py::object& min_identity, const py::object& min_coverage, const py::object& scores,
                    const py::object& threshold, const py::object& prune) {
  // The arguments are taken in turn and the first bad one throws, before either structure's file
  // is opened. The function name appears in TypeErrors only; errors about a value begin with the
  // option's name.
  Options o;
  CompareOptions& compare = o.run.compare;
  const std::string fit_name = TextOption(fit, function, "fit", "a str (backbone, ca, heavy or first4)");
  if (const auto f = ParseFit(fit_name))
    compare.fit = *f;
  else
    throw Error("fit: '" + fit_name + "' is not " + kFitChoices);
  compare.exclude_mutated = BoolOption(exclude_mutated, function, "exclude_mutated");
  // The bounds here only guard the cast to int. A window of 1 passes them and is then judged by
  // WindowError, which takes the fit as well, so the fit must be set before this point.
  compare.window = static_cast<int>(
      IntOption(window, function, "window", "an int", 1, 100000, "a number from 2 to 100000"));
  if (const auto why = WindowError(compare.window, compare.fit)) throw Error("window: " + *why);
  compare.min_identity = FractionOption(min_identity, function, "min_identity");
  compare.min_coverage = FractionOption(min_coverage, function, "min_coverage");
  compare.scores = ScoresOf(scores, function);
  compare.threshold = RangeOption(threshold, function, "threshold", 0.0, 1e6, "a distance from 0 to 1e6");
  // prune: None or False for the plain fit alone, True for the default
  // cutoff, or the cutoff itself.
  if (PyBool_Check(prune.ptr()))
    compare.prune = prune.ptr() == Py_True ? kDefaultPruneCutoff : 0.0;
  else if (!prune.is_none())
    compare.prune = RangeOption(prune, function, "prune", 1e-300, 1e6, "a distance above 0, up to 1e6");
  if (!chains.is_none()) compare.chains = ChainsOf(chains, function);
  // The text is compared here and not in SelectModels, because a comparison takes no serial
  // number: models=2 is a TypeError in compare() while read() accepts it.
  const std::string m = TextOption(models, function, "models", "'first' or 'all'");
  if (m == "all")
    o.run.all_models = true;
  else if (m != "first")
    throw Error("models: '" + m + "' is not first or all");
  if (!ref_model.is_none())
    o.run.ref_model = static_cast<std::int32_t>(IntOption(
        ref_model, function, "ref_model", "None or an int (a model number)", 1, INT32_MAX, "a model number"));
  o.run.aliases = BoolOption(aliases, function, "aliases");
  // Left to the end because a path here means loading a file; a mistake in any option above is
  // reported without that work.
  o.dictionary = DictionaryOf(dictionary, function);
  return o;
}

// ---- results ----

struct ResidueRef {
  // Text and numbers are copied out of the structure, so a residue reference in Python stays
  // readable whatever happens to the comparison it came from. The insertion code is text and not a
  // char so that blank can be the empty string.
  std::string chain;
  std::int32_t number = 0;
  std::string icode;
  std::string name;
};

// A copy of one engine mutation with its residue indexes already turned into names. NaN, and -1
// for env_residues, mean that no value was computed; the Python properties turn them into None, so
// code on the C++ side must keep these marks.
struct PyMutation {
  std::string notation;
  ResidueRef reference, target;
  std::size_t column = 0;
  double local_rmsd = kNaN, window_rmsd = kNaN;
  bool window_shifted = false;
  std::int32_t window_pairs = 0;
  std::int32_t env_residues = -1;  // -1: not computed
  double env_lddt = kNaN;
  std::vector<std::string> env_above;
};

// One comparison (one target model), or a target that could not be read:
// the results layer's model with the reference it was compared with.
struct PyComparison {
  results::ModelResult m;  // target and comparison empty for a failed read
  // Keeps the reference alive together with the result. The mutations property is worked out on
  // access and looks up residues here, which may be long after compare() has returned and the
  // caller has dropped the reference.
  std::shared_ptr<const Structure> reference;
  // Whether each was read from a file (its path names one), else made in memory.
  bool target_from_file = true, reference_from_file = true;
  // write_moved passes the negation of this on, so that a comparison out of a models="all" list is
  // told from one of a first model.
  bool all_models = false;  // one of every model's comparisons (models="all")

  const results::Row& row() const { return m.row; }
};

// index must be a real residue, never the -1 that marks a gap: it is cast to an unsigned subscript
// without a check. A blank insertion code comes out as empty text, so that number and code can be
// joined directly.
ResidueRef RefOf(const Structure& s, std::int64_t index) {
  ResidueRef r;
  const Residue& res = s.residues[static_cast<std::size_t>(index)];
  r.chain = s.chain_of(static_cast<std::size_t>(index));
  r.number = res.number;
  r.icode = res.icode == ' ' ? std::string() : std::string(1, res.icode);
  r.name = res.name.str();
  return r;
}

// Makes one PyComparison per model of a target. result is taken by value because its models are
// moved out one by one, while the reference pointer is copied, so all of them share one structure.
// No Python object is involved, so this runs without the GIL.
std::vector<PyComparison> Comparisons(results::TargetResult result,
                                      const std::shared_ptr<const Structure>& reference,
                                      bool target_from_file, bool reference_from_file, bool all_models) {
  std::vector<PyComparison> out;
  out.reserve(result.models.size());
  for (results::ModelResult& m : result.models)
    out.push_back({std::move(m), reference, target_from_file, reference_from_file, all_models});
  return out;
}

// ---- structures of other toolkits ----
// quorel._toolkits takes a gemmi or Biopython structure apart through its
// public API into records: atoms as tuples, and model and chain breaks.
// The engine's builder makes them a structure under the rules it reads
// files by, so the same atoms give the same structure to the bit.

struct ToolkitRecord {
  // kind decides which fields count: an atom uses the whole record, a model record only its
  // serial, and the two kinds of break none. The defaults stand for a blank code, full occupancy
  // and an unknown record type.
  BuildRecord::Kind kind = BuildRecord::kAtom;
  std::int32_t serial = 0;  // an atom's, or a model's
  std::string atom, res, chain, element;
  char altloc = ' ', icode = ' ';
  signed char hetero = -1;  // -1: not said (taken from the dictionary)
  std::int32_t number = 0;
  Vec3 xyz;
  float occupancy = 1.0f, b_factor = 0.0f;
};

struct ToolkitStructure {
  // Once ToolkitOf has filled this struct it refers to no Python object. BuildToolkit can
  // therefore run with the GIL released, and later changes to the gemmi or Biopython structure
  // have no effect on the result.
  std::string name;
  std::vector<ToolkitRecord> records;
  // What it declares beside its atoms: a PDB header's REMARK 465 lines,
  // or the unmodelled residues themselves; the declared sequences.
  std::vector<std::string> declaring;
  std::vector<UnmodelledResidue> unmodelled;
  bool lists_unmodelled = false;
  std::vector<DeclaredSequence> declared;
};

// Blank or empty: ' ' as the readers give it; else the first character.
char CodeOf(const py::handle& o) {
  // Empty text is tested before t[0] is looked at for its value. Longer text is cut to one
  // character, so "AB" counts as 'A'.
  const std::string t = o.cast<std::string>();
  return t.empty() || t[0] == '\0' ? ' ' : t[0];
}

std::string_view TrimmedView(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  // The view points into the caller's text. Calls in ToolkitOf pass a temporary string, which
  // lives only to the end of the full expression, so the result has to go into a value that owns
  // its text in the same statement; a stored view would dangle. Spaces are cut, tabs are not.
  return t;
}

bool IsToolkit(const py::handle& o) {
  // Python keeps imported modules, so repeating the import is a lookup. Since the import happens
  // here and not at start-up, quorel._toolkits is loaded only for an argument that is no path.
  // Needs the GIL.
  return py::module_::import("quorel._toolkits").attr("is_structure")(o).cast<bool>();
}

// The structure's records, or nothing when o is no toolkit's structure.
std::optional<ToolkitStructure> ToolkitOf(const py::handle& o) {
  if (!IsToolkit(o)) return std::nullopt;
  // parts holds the name, the records and the declarations, by position. The positions used in
  // this method, here and in the inner tuples, are an agreement with the Python module: moving a
  // field there means moving it here.
  const auto parts = py::module_::import("quorel._toolkits").attr("records")(o).cast<py::tuple>();
  ToolkitStructure out;
  // The name later serves as the structure's path, so it is converted like one and can hold the
  // same characters.
  out.name = PathOf(parts[0], "a toolkit structure's name");
  const auto records = parts[1].cast<py::list>();
  out.records.reserve(records.size());
  for (const py::handle item : records) {
    const auto t = py::reinterpret_borrow<py::tuple>(item);
    ToolkitRecord& r = out.records.emplace_back();
    // The length tells breaks from atoms: a break has at most two items, such as ("model", 3),
    // while an atom has fifteen, read as t[0] to t[14]. A short tuple that is neither "model" nor
    // "ter" counts as the end of a model.
    if (t.size() <= 2) {
      const std::string kind = t[0].cast<std::string>();
      r.kind = kind == "model" ? BuildRecord::kModel
               : kind == "ter" ? BuildRecord::kTer
                               : BuildRecord::kEndmdl;
      if (r.kind == BuildRecord::kModel) r.serial = t[1].cast<std::int32_t>();
      continue;
    }
    // None is kept as -1 and not settled here, because the answer depends on the dictionary, which
    // only BuildToolkit has.
    r.hetero = t[0].is_none() ? -1 : static_cast<signed char>(t[0].cast<bool>());
    r.serial = t[1].cast<std::int32_t>();
    // The trimmed name is passed through the engine's own name conversion, so that atoms from a
    // toolkit are looked up under the same spelling as the engine uses.
    r.atom = pdbtext::EngineAtomName(TrimmedView(t[2].cast<std::string>())).str();
    r.altloc = CodeOf(t[3]);
    r.res = std::string(TrimmedView(t[4].cast<std::string>()));
    // A blank chain takes the segment's name, as the PDB reader has it.
    r.chain = std::string(TrimmedView(t[5].cast<std::string>()));
    // The names are tried in turn: a blank chain with segment PROA becomes "PROA", and if both are
    // blank the chain is a single space. It must not stay empty, as the blank chain is spelled " "
    // from here on.
    if (r.chain.empty()) r.chain = std::string(TrimmedView(t[6].cast<std::string>()));
    if (r.chain.empty()) r.chain = " ";
    r.number = t[7].cast<std::int32_t>();
    r.icode = CodeOf(t[8]);
    r.xyz = {t[9].cast<double>(), t[10].cast<double>(), t[11].cast<double>()};
    r.occupancy = t[12].cast<float>();
    r.b_factor = t[13].cast<float>();
    r.element = std::string(TrimmedView(t[14].cast<std::string>()));
    // Raises only a to z, so "Ca" becomes "CA" whatever the locale is. The loop goes by reference,
    // as it changes r.element in place.
    for (char& c : r.element)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // The four parts go, in order, to declaring, unmodelled, lists_unmodelled and declared. They are
  // kept apart from the atom records because they are merged only after the structure has been
  // built.
  const auto declared = parts[2].cast<py::tuple>();
  for (const py::handle line : declared[0]) out.declaring.push_back(line.cast<std::string>());
  for (const py::handle row : declared[1]) {
    const auto t = py::reinterpret_borrow<py::tuple>(row);
    UnmodelledResidue& u = out.unmodelled.emplace_back();
    u.model = t[0].cast<std::int32_t>();
    u.name = Name(TrimmedView(t[1].cast<std::string>()));
    u.chain = t[2].cast<std::string>();
    u.number = t[3].cast<std::int32_t>();
    u.icode = CodeOf(t[4]);
  }
  out.lists_unmodelled = declared[2].cast<bool>();
  for (const py::handle sequence : declared[3]) {
    const auto t = py::reinterpret_borrow<py::tuple>(sequence);
    DeclaredSequence& d = out.declared.emplace_back();
    d.chain = t[0].cast<std::string>();
    for (const py::handle name : t[1]) d.residues.emplace_back(TrimmedView(name.cast<std::string>()));
  }
  return out;
}

// Replays the records into a StructureBuilder and then adds what the source declares beside its
// atoms. Records must go in as they came: a model start, a chain break or a model end applies to
// the atoms around it. It uses no Python object, so callers run it with the GIL released.
PyStructure BuildToolkit(const ToolkitStructure& t, const Dictionary& dictionary, bool aliases, Side side) {
  BuildOptions options;
  options.aliases = aliases;
  options.side = side;
  StructureBuilder builder(dictionary, options, t.name);
  // An upper bound for the atoms, since the breaks among the records are counted as well.
  builder.reserve(t.records.size());
  for (const ToolkitRecord& r : t.records) {
    switch (r.kind) {
      case BuildRecord::kModel:
        builder.start_model(r.serial);
        break;
      case BuildRecord::kTer:
        builder.chain_break();
        break;
      case BuildRecord::kEndmdl:
        builder.end_model();
        break;
      case BuildRecord::kAtom: {
        AtomRecord a;
        // Without a record type (mmCIF without group_PDB), what the
        // dictionary lacks is taken for HETATM, as the mmCIF reader does.
        a.hetero = r.hetero < 0 ? dictionary.type_of(r.res) < 0 : r.hetero == 1;
        a.serial = r.serial;
        a.atom_name = r.atom;
        a.altloc = r.altloc;
        a.res_name = r.res;
        a.chain = r.chain;
        a.number = r.number;
        a.icode = r.icode;
        a.xyz = r.xyz;
        a.occupancy = r.occupancy;
        a.b_factor = r.b_factor;
        a.element = r.element;
        builder.add(a);
        break;
      }
    }
  }
  Diagnostics diagnostics;
  // finish() has to come before the declarations, which are written into the finished Structure.
  // After that the structure moves into a pointer to const, so whatever must still be changed has
  // to be changed between these two steps.
  Structure s = builder.finish(diagnostics);
  if (!t.declaring.empty()) ReadPdbDeclarations(t.declaring, s);
  s.lists_unmodelled = s.lists_unmodelled || t.lists_unmodelled;
  // Residues from the two sources are joined: those found in the declaring lines stay in front and
  // the listed ones follow. No check for duplicates is made here.
  s.unmodelled.insert(s.unmodelled.end(), t.unmodelled.begin(), t.unmodelled.end());
  // Unlike the unmodelled residues, sequences are not joined. The toolkit's list is used only when
  // the structure has none by now; appending it could declare a chain twice.
  if (s.declared.empty()) s.declared = t.declared;
  PyStructure out;
  out.s = std::make_shared<const Structure>(std::move(s));
  out.warnings = DiagnosticLines(diagnostics, t.name);
  out.from_file = false;
  return out;
}

// A compare() argument: a path to read, a structure already read, or
// another toolkit's structure to build.
struct Input {
  // kind says which one of the three members below is filled; the other two keep their defaults
  // and must not be read. In particular structure.s is null unless kind is kStructure.
  enum Kind { kPath, kStructure, kToolkit } kind = kPath;
  std::string path;  // an empty path is still a path (one no file has)
  PyStructure structure;
  ToolkitStructure toolkit;

  // Returns a reference into this Input, so it must not be used after the Input is gone.
  // compare_many calls it to name a target before anything is read, so that a failure can be
  // reported under that name.
  const std::string& name() const {
    return kind == kPath ? path : kind == kToolkit ? toolkit.name : structure.s->path;
  }
  // Tells where the data come from and not whether the file exists: a path counts even before it
  // is opened. The answer travels with the comparison, and write_moved uses a name as a file only
  // if it is true.
  bool from_file() const { return kind == kPath || (kind == kStructure && structure.from_file); }
};

constexpr const char* kInputKinds =
    "str, bytes, os.PathLike, quorel.Structure, gemmi.Structure or Bio.PDB Structure";

bool IsStructure(const py::handle& o) { return py::isinstance<PyStructure>(o); }

// Sorts an argument into one of the three kinds, with the GIL held. ToolkitOf imports a Python
// module, so it is left for objects that are neither of the others. A path is only converted here
// and opened later by Resolve, whereas a toolkit structure is copied into records at once, since
// reading it needs Python.
Input InputOf(const py::handle& o, const std::string& what) {
  Input in;
  if (IsStructure(o)) {
    in.kind = Input::kStructure;
    in.structure = o.cast<PyStructure>();
  } else if (IsPath(o)) {
    in.path = PathOf(o, what);
  } else if (std::optional<ToolkitStructure> t = ToolkitOf(o)) {
    in.kind = Input::kToolkit;
    in.toolkit = std::move(*t);
  } else {
    ThrowType(what, kInputKinds, o);
  }
  return in;
}

// Without the GIL.
PyStructure Resolve(const Input& in, const Options& o, Side side) {
  // Returned as it is, with only the pointer and the warnings copied. The aliases and the
  // dictionary of this call do not touch it, because they were applied when the structure was
  // read.
  if (in.kind == Input::kStructure) return in.structure;
  if (in.kind == Input::kToolkit) return BuildToolkit(in.toolkit, *o.dictionary, o.run.aliases, side);
  return ReadFile(in.path, *o.dictionary, o.run.aliases, side);
}

std::shared_ptr<const Structure> PrepareReference(const Input& in, const Options& o) {
  // The result is a new Structure even when the caller passed one already read. Residue and atom
  // indexes in a comparison's results refer to this structure, which is why the comparison keeps
  // it. An exception from here ends the whole call, since nothing can be compared without a
  // reference.
  PyStructure ref = Resolve(in, o, Side::kReference);
  return std::make_shared<const Structure>(ReferenceModel(*ref.s, o.run.ref_model, ref.s->path));
}

py::object OneOrList(std::vector<PyComparison> models, bool all_models) {
  // front() is taken without a check, so a target must yield at least one entry, also when it
  // failed: the error then travels in that entry. The cast makes Python objects and needs the GIL.
  if (!all_models) return py::cast(std::move(models.front()));
  return py::cast(std::move(models));
}

// ---- arrays ----

py::array_t<double> CoordinatesArray(const std::vector<Vec3>& v) {
  // The copy below treats the vector as one block of doubles. That holds only while Vec3 has no
  // padding and no further member, so adding one must stop the build here.
  static_assert(sizeof(Vec3) == 3 * sizeof(double), "Vec3 must be three packed doubles");
  py::array_t<double> a({static_cast<py::ssize_t>(v.size()), py::ssize_t{3}});
  // Skipped without points, because data() of an empty vector may be null and memcpy must not be
  // given a null pointer, even for zero bytes. The array then has shape (0, 3).
  if (!v.empty()) std::memcpy(a.mutable_data(), v.data(), v.size() * sizeof(Vec3));
  return a;
}

py::array_t<double> MatrixArray(const Mat3& m) {
  py::array_t<double> a({3, 3});
  // The row index comes first on both sides, so that in Python rotation @ x gives R x. A
  // transposed copy would turn the points the opposite way.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) a.mutable_at(r, c) = m.m[r][c];
  return a;
}

py::array_t<double> VectorArray(const Vec3& v) {
  py::array_t<double> a(3);
  for (int i = 0; i < 3; ++i) a.mutable_at(i) = v[i];
  return a;
}

// An (n, 3) float64 array as points; copies unless already C-contiguous.
std::vector<Vec3> PointsOf(const py::handle& o, const char* what) {
  // ensure() gives a null array and clears Python's error when the object cannot be converted, so
  // !a is tested first and ends in the same message as a wrong shape. Because of forcecast, lists,
  // integer arrays and float32 arrays are taken as well.
  auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(o);
  if (!a || a.ndim() != 2 || a.shape(1) != 3)
    throw Error(std::string(what) + ": expected an (n, 3) array of coordinates");
  std::vector<Vec3> v(static_cast<std::size_t>(a.shape(0)));
  const double* p = a.data();
  // c_style makes the rows contiguous, so point i starts at 3 * i: point 2 is p[6], p[7] and p[8].
  // For shape (0, 3) the loop does not run and the vector stays empty.
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = {p[3 * i], p[3 * i + 1], p[3 * i + 2]};
  return v;
}

Vec3 PointOf(const py::handle& o, const char* what) {
  auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(o);
  // Only the number of values is checked, so shapes (3,), (1, 3) and (3, 1) all pass.
  if (!a || a.size() != 3) throw Error(std::string(what) + ": expected 3 coordinates");
  return {a.data()[0], a.data()[1], a.data()[2]};
}

template <typename T, typename F>
py::array_t<T> Column(std::size_t n, F f) {
  // The new array's memory holds no defined values, so f must give one for each of the n rows.
  // With n equal to 0 f is not called at all, which ColumnTable depends on.
  py::array_t<T> a(static_cast<py::ssize_t>(n));
  T* p = a.mutable_data();
  for (std::size_t i = 0; i < n; ++i) p[i] = f(i);
  return a;
}

// An object array of str (None where f gives no value).
template <typename F>
py::array TextColumn(std::size_t n, F f) {
  py::array a(py::dtype("O"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(n)});
  auto* p = static_cast<PyObject**>(a.mutable_data());
  for (std::size_t i = 0; i < n; ++i) {
    // The value is made before the slot is touched, so if f throws the array still holds valid
    // entries and can be freed. The slot's former content, null or None, is dropped by Py_XDECREF,
    // which accepts null. release() then hands the new reference to the array; letting v drop it
    // too would free an object in use.
    py::object v = f(i);
    Py_XDECREF(p[i]);
    p[i] = v.release().ptr();
  }
  return a;
}

py::object OptText(bool present, const std::string& s) {
  // Both branches are wrapped in py::object because the conditional operator needs one common
  // type, and str and None have different wrapper classes.
  return present ? py::object(Text(s)) : py::object(py::none());
}

py::dict AtomTable(const Structure& s) {
  const std::size_t n = s.atoms.size();
  // The residues' spans are turned round once to give each atom its residue: residue 1 with
  // atom_begin 4 and atom_end 7 writes 1 to rows 4, 5 and 6. Searching the spans for each atom
  // would cost far more on a large structure.
  std::vector<std::uint32_t> residue_of(n, 0);
  for (std::size_t r = 0; r < s.residues.size(); ++r)
    for (std::uint32_t a = s.residues[r].atom_begin; a < s.residues[r].atom_end; ++a)
      residue_of[a] = static_cast<std::uint32_t>(r);
  py::dict t;
  t["name"] = TextColumn(n, [&](std::size_t i) { return py::str(s.atoms[i].name.str()); });
  t["element"] = TextColumn(n, [&](std::size_t i) { return py::str(s.atoms[i].element.str()); });
  t["altloc"] = TextColumn(n, [&](std::size_t i) {
    return py::str(s.atoms[i].altloc == ' ' ? std::string() : std::string(1, s.atoms[i].altloc));
  });
  t["hetero"] = Column<bool>(n, [&](std::size_t i) { return s.atoms[i].hetero; });
  t["occupancy"] = Column<double>(n, [&](std::size_t i) { return double{s.atoms[i].occupancy}; });
  t["b_factor"] = Column<double>(n, [&](std::size_t i) { return double{s.atoms[i].b_factor}; });
  t["serial"] = Column<std::int32_t>(n, [&](std::size_t i) { return s.atoms[i].serial; });
  // Taken as 64-bit, wider than the serial column, so that the line number of a very long file is
  // not cut.
  t["line"] = Column<std::int64_t>(n, [&](std::size_t i) { return s.atoms[i].line; });
  t["residue"] = Column<std::uint32_t>(n, [&](std::size_t i) { return residue_of[i]; });
  t["hydrogen"] = Column<bool>(n, [&](std::size_t i) { return s.atoms[i].is_hydrogen(); });
  return t;
}

py::dict ResidueTable(const Structure& s) {
  const std::size_t n = s.residues.size();
  const auto& R = s.residues;
  py::dict t;
  t["chain"] = TextColumn(n, [&](std::size_t i) { return py::str(s.chain_of(i)); });
  t["chain_index"] = Column<std::uint32_t>(n, [&](std::size_t i) { return R[i].chain; });
  // The model is found through the residue's chain, so R[i].chain has to be a valid index into
  // chains. It is an index and not a name; the same chain name may occur once in each model.
  t["model"] = Column<std::int32_t>(n, [&](std::size_t i) { return s.chains[R[i].chain].model; });
  t["number"] = Column<std::int32_t>(n, [&](std::size_t i) { return R[i].number; });
  t["icode"] = TextColumn(n, [&](std::size_t i) {
    return py::str(R[i].icode == ' ' ? std::string() : std::string(1, R[i].icode));
  });
  t["name"] = TextColumn(n, [&](std::size_t i) { return py::str(R[i].name.str()); });
  t["file_name"] = TextColumn(n, [&](std::size_t i) { return py::str(R[i].file_name.str()); });
  // A residue that is not known() gets empty text and OneLetterCode is not asked, so Python code
  // can tell "no code" from a real letter.
  t["code"] = TextColumn(n, [&](std::size_t i) {
    return py::str(R[i].known() ? std::string(1, OneLetterCode(R[i].name.view())) : std::string());
  });
  t["known"] = Column<bool>(n, [&](std::size_t i) { return R[i].known(); });
  t["hetero"] = Column<bool>(n, [&](std::size_t i) { return R[i].hetero; });
  t["atom_begin"] = Column<std::uint32_t>(n, [&](std::size_t i) { return R[i].atom_begin; });
  t["atom_end"] = Column<std::uint32_t>(n, [&](std::size_t i) { return R[i].atom_end; });
  return t;
}

py::dict ChainTable(const Structure& s) {
  // residue_begin and residue_end count rows of the residue table with the end left out, so a
  // chain's residues are the Python slice [residue_begin:residue_end].
  const std::size_t n = s.chains.size();
  py::dict t;
  t["name"] = TextColumn(n, [&](std::size_t i) { return py::str(s.chains[i].name); });
  t["model"] = Column<std::int32_t>(n, [&](std::size_t i) { return s.chains[i].model; });
  t["residue_begin"] = Column<std::uint32_t>(n, [&](std::size_t i) { return s.chains[i].residue_begin; });
  t["residue_end"] = Column<std::uint32_t>(n, [&](std::size_t i) { return s.chains[i].residue_end; });
  return t;
}

// A gap side's residue number in Comparison.residues (quorel.NO_NUMBER):
// no residue has it, and any arithmetic on it shows.
constexpr std::int32_t kNoNumber = INT32_MIN;

// The per-residue table of a comparison: one row per alignment column.
py::dict ColumnTable(const PyComparison& r) {
  py::dict t;
  const std::vector<results::ResidueRow>& R = r.row().residues;
  const std::size_t n = R.size();
  // A target that could not be read has no comparison, so the pointer is followed only if there
  // are rows; the lambdas using columns run only for existing rows. Row i of residues must
  // describe column i, since the table takes the indexes from one list and the names from the
  // other.
  const std::vector<ResiduePair>* columns = n ? &r.m.comparison->columns : nullptr;
  enum Field { kChain, kIcode, kName };
  // One helper for three text columns. The declared return type is py::object because a gap gives
  // None where a residue gives str; a blank insertion code is empty text and so stays distinct
  // from a gap.
  auto side = [](const results::ResidueRef& ref, Field field) -> py::object {
    if (!ref.present) return py::none();
    if (field == kChain) return py::str(ref.chain);
    if (field == kIcode) return py::str(ref.icode == ' ' ? std::string() : std::string(1, ref.icode));
    return py::str(ref.name);
  };
  auto number = [](const results::ResidueRef& ref) { return ref.present ? ref.number : kNoNumber; };
  // The indexes are copied as they are, -1 included. NumPy takes -1 as the last element, so Python
  // code must leave out the gap rows before it uses this column as a subscript.
  t["reference_index"] = Column<std::int64_t>(n, [&](std::size_t i) { return (*columns)[i].reference; });
  t["target_index"] = Column<std::int64_t>(n, [&](std::size_t i) { return (*columns)[i].target; });
  t["ref_chain"] = TextColumn(n, [&](std::size_t i) { return side(R[i].reference, kChain); });
  t["ref_number"] = Column<std::int32_t>(n, [&](std::size_t i) { return number(R[i].reference); });
  t["ref_icode"] = TextColumn(n, [&](std::size_t i) { return side(R[i].reference, kIcode); });
  t["ref_name"] = TextColumn(n, [&](std::size_t i) { return side(R[i].reference, kName); });
  t["target_chain"] = TextColumn(n, [&](std::size_t i) { return side(R[i].target, kChain); });
  t["target_number"] = Column<std::int32_t>(n, [&](std::size_t i) { return number(R[i].target); });
  t["target_icode"] = TextColumn(n, [&](std::size_t i) { return side(R[i].target, kIcode); });
  t["target_name"] = TextColumn(n, [&](std::size_t i) { return side(R[i].target, kName); });
  t["aligned"] = Column<bool>(n, [&](std::size_t i) { return R[i].aligned; });
  t["mutated"] = Column<bool>(n, [&](std::size_t i) { return R[i].mutated; });
  t["atoms"] = Column<std::int32_t>(n, [&](std::size_t i) { return R[i].atoms; });
  // The figures are read through a pointer to member, so one added to kResidueFigures appears both
  // here and in ColumnTableDoc without a change to either. Missing values stay NaN in these
  // columns, since a float64 array cannot hold None.
  for (const results::ResidueFigure& f : results::kResidueFigures)
    t[f.name] = Column<double>(n, [&](std::size_t i) { return R[i].*f.row; });
  t["status"] = TextColumn(n, [&](std::size_t i) { return py::str(ColumnStatusName(R[i].status)); });
  const auto modified = [](const results::ResidueRef& ref) -> py::object {
    return ref.modified.empty() ? py::object(py::none()) : py::object(py::str(ref.modified));
  };
  t["ref_modified"] = TextColumn(n, [&](std::size_t i) { return modified(R[i].reference); });
  t["target_modified"] = TextColumn(n, [&](std::size_t i) { return modified(R[i].target); });
  return t;
}

// The table's docstring: its columns, the figures' as declared.
std::string ColumnTableDoc() {
  // Joins the names with commas, without one in front of the first, so that the text put between
  // the two fixed parts below follows the declared table.
  std::string figures;
  for (const results::ResidueFigure& f : results::kResidueFigures)
    figures += (figures.empty() ? "" : ", ") + std::string(f.name);
  return R"(Per-residue table, one row per alignment column (gaps included),
as a dict of NumPy arrays: reference_index, target_index (residue indexes,
-1 at a gap), ref_chain, ref_number, ref_icode, ref_name, target_chain,
target_number, target_icode, target_name (numbers int32, NO_NUMBER at a
gap; the others object arrays of str, icode '' when blank, None at a
gap), aligned, mutated, atoms (fit atoms), )" +
         figures + R"( (Å, NaN where
missing), status ("paired", "deleted", "inserted", "unmodelled",
"unmatched", "n_term_missing", "c_term_missing", "n_term_extra",
"c_term_extra"), ref_modified, target_modified (the file's name of a
modified residue read as its parent, None otherwise). An unmodelled
residue has a row of its own at its place, indexes -1.)";
}

// A per-target figure as Python has it: int or float, None when the row
// does not have it.
py::object FigureValue(const results::Row& row, const results::TargetFigure& f) {
  // The tests go from the special to the plain: a figure the row does not have, then one given as
  // text, then a list, and a number last. value is called only when neither text nor list is set.
  if (!results::Has(row, f)) return py::none();
  if (f.text) return py::str(f.text(row));
  if (f.list != nullptr) return py::cast(f.list(row));
  const double v = f.value(row);
  // Zero decimals marks a count, which is shown as a Python int. The cast goes through an unsigned
  // type, so such a figure must be finite and not negative.
  if (f.decimals == 0) return py::int_(static_cast<std::size_t>(v));
  // A row can have a figure that could not be measured. NaN and infinity become None, so Python
  // code needs one test for both cases of a missing value.
  return std::isfinite(v) ? py::object(py::float_(v)) : py::object(py::none());
}

std::vector<PyMutation> MutationsOf(const PyComparison& r) {
  // The list is built again on each access and changing it in Python leaves the comparison alone;
  // a loop should fetch it once. A failed read has no comparison and gives an empty list.
  std::vector<PyMutation> out;
  if (!r.m.comparison) return out;
  for (const Mutation& m : r.m.comparison->mutations) {
    PyMutation pm;
    pm.notation = m.notation;
    // The two indexes belong to different structures: reference counts in r.reference and target
    // in the model that was compared. Using one with the other structure would name the wrong
    // residue or run past its end.
    pm.reference = RefOf(*r.reference, m.reference);
    pm.target = RefOf(*r.m.target, m.target);
    pm.column = m.column;
    pm.local_rmsd = m.local_rmsd;
    pm.window_rmsd = m.window_rmsd;
    pm.window_shifted = m.window_shifted;
    pm.window_pairs = m.window_pairs;
    pm.env_residues = m.env_residues;
    pm.env_lddt = m.env_lddt;
    // env_above holds column numbers, not residue indexes, so each is first looked up in columns
    // and then named by its reference residue. Such a column must have a reference side, as the
    // index is cast without a test for a gap.
    for (const std::size_t col : m.env_above)
      pm.env_above.push_back(
          ResidueNotation(*r.reference, static_cast<std::size_t>(r.m.comparison->columns[col].reference)));
    out.push_back(std::move(pm));
  }
  return out;
}

const Comparison& FittedOrThrow(const PyComparison& r) {
  // ok is the condition for following the pointer: a failed read has no comparison at all. The
  // result refers into r, so r must stay alive as long as it is used.
  if (!r.row().ok) throw Error(r.row().target + ": no motion: " + r.row().error);
  return *r.m.comparison;
}

// Sets OSError(errno, message, path): Python picks the subclass from errno
// (FileNotFoundError, IsADirectoryError, PermissionError...).
void SetOSError(int errno_value, const std::string& message, const std::string& path) {
  // Each step runs only if the one before gave an object, so the first failure leaves its own
  // Python error in place and nothing else is called over it. Py_XDECREF accepts the nulls this
  // leaves behind.
  PyObject* text = NewText(message);
  PyObject* name = text ? NewText(path) : nullptr;
  PyObject* e = name ? PyObject_CallFunction(PyExc_OSError, "iOO", errno_value, text, name) : nullptr;
  Py_XDECREF(text);
  Py_XDECREF(name);
  if (!e) return;  // the failed step's own error stays set
  // The type is taken from the object made: calling OSError with errno 2 already returns a
  // FileNotFoundError, and passing PyExc_OSError here would be less exact. PyErr_SetObject takes
  // its own reference, so ours is dropped afterwards.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(e)), e);
  Py_DECREF(e);
}

// ---- docstrings ----

constexpr const char* kReadDoc = R"(read(path, dictionary=None, models="first", aliases=True) -> Structure

Reads a structure file: PDB or mmCIF (judged from the content), either
one gzip-compressed. path may also be a gemmi.Structure or a Biopython
Bio.PDB Structure in memory, taken atom by atom as the PDB reader takes
its records (coordinates exact, in double precision). models: "first"
(the first model), "all" (every model in one structure) or a model's
serial number. aliases reads MSE as MET, HID/HIE/HIP as HSD/HSE/HSP, CYX
as CYS, and modified amino acids (SEP, TPO, HYP, ...) as their parents.
dictionary: None (the one shipped with the package), a path or a
Dictionary. A path is a str, bytes or os.PathLike, as open() takes it.

Raises FileNotFoundError, IsADirectoryError or OSError (with errno) when
the file cannot be read, quorel.Error for content that is not a
structure (empty, junk, bad gzip) and for option values that mean
nothing, TypeError (naming the argument) for an argument of another
type, ValueError for a path holding a NUL.)";

// The defaults in this signature are written by hand, as pybind11's own signatures are switched
// off. They repeat the py::arg values of the binding, such as window=16 and min_identity=0.5, so a
// changed default has to be changed in both places and in compare_many.
constexpr const char* kCompareDoc =
    R"(compare(target, reference, fit="backbone", chains=None, exclude_mutated=False, window=16, models="first", ref_model=None, aliases=True, dictionary=None, min_identity=0.5, min_coverage=0.0, scores=None, threshold=2.0, prune=None) -> Comparison | list[Comparison]

Compares a target with a reference, each a path (str, bytes or
os.PathLike), a Structure, or a gemmi or Biopython structure, with the
options of quorel-batch: fit "backbone", "ca", "heavy" or "first4";
chains pairs target chains with reference chains: {"B": "A"}, "B=A,D=C"
or [("B", "A"), ("D", "C")] (as --chains B=A,D=C);
exclude_mutated leaves mutated pairs out of the global fit; window is the
number of aligned pairs of each mutation's local fit; models "first" or
"all" (then the result is a list, one Comparison per target model);
ref_model the reference's model serial (None: its first); min_identity
(0 to 1) the sequence identity below which no chain pair is made (a
target left without one fails, failure "identity"); min_coverage fails a
target aligning less of its reference chains (failure "coverage"); scores the
scores beyond the rigid fit to compute, as quorel-batch --scores takes
them: "lddt,tm,gdt", "all", or a list such as ["lddt", "tm"] (None: none);
threshold (Å) lists each mutation's environment residues whose rmsd
exceeds it (Mutation.env_above); prune (True for 2 Å, or a cutoff in Å)
also makes the outlier-pruned fit, which then gives rotation, translation,
the per-residue figures and the moved file (pruned_rmsd, pruned_pairs,
rmsd_all, residues["pruned"]; rmsd stays the plain fit's; failure "prune"
when fewer than 3 pairs would be kept).
aliases and
dictionary apply to the paths and toolkit structures compare reads.

Errors reading either file raise (see read); a reference without a
dictionary residue, or without the model asked for, raises quorel.Error,
as do option values that mean nothing and malformed chains; an option
of the wrong type raises TypeError naming it. A comparison that cannot
be made (no fit atoms, chains that cannot be paired) returns a Comparison
whose ok is False and error says why.)";

// **options in this signature is shorthand: the binding lists compare's keywords one by one after
// py::kw_only(), so a new option of compare has to be added there as well. Positional use ends
// with threads.
constexpr const char* kCompareManyDoc = R"(compare_many(targets, reference, threads=None, **options) -> list

Compares every target (an iterable of paths or structures, not one path)
with one reference on a pool of threads (threads=None: one per available
core), without holding the GIL; targets first, as compare has them
(reference= works as a keyword; a list where the reference belongs is a
TypeError). Results are in input order: one Comparison per target, or
with models="all" one list of Comparisons per target. A target that
cannot be read or compared gives a Comparison whose error holds the
message; the others go on. The reference must be readable (its errors
raise), and arguments of the wrong type (TypeError) or paths holding a
NUL (ValueError) raise before any target is read. options: those of
compare.)";

}  // namespace

}  // namespace quorel::python

// Runs once at import: error translation first, then the classes, then the functions. Many
// parameters are plain py::object on purpose. With typed ones pybind11 would refuse a wrong type
// with its own message before the checks above could name the argument.
PYBIND11_MODULE(_quorel, m) {
  using namespace quorel;
  using namespace quorel::python;
  m.doc() = "Quorel's comparison engine: read structures, compare a target with a reference, superpose.";
  // The docstrings carry Python-style signatures of their own.
  py::options options;
  options.disable_function_signatures();

  // Static because the translator below becomes a plain function pointer and cannot capture, yet
  // needs this type. It derives from ValueError, so Python code that catches ValueError also
  // catches the engine's errors.
  static py::exception<Error> error_type(m, "Error", PyExc_ValueError);
  error_type.doc() = "Bad input (not a structure, bad option values): the engine's message.";
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      // Thrown again to find out its type. An exception that matches neither handler leaves the
      // lambda, and pybind11 offers it to its other translators, so a std::bad_alloc still becomes
      // MemoryError.
      if (p) std::rethrow_exception(p);
    } catch (const FileError& e) {
      std::string message = e.what();
      // OSError prints the file name itself, so the name in front of the message is cut off. For
      // file a.pdb, "a.pdb: cannot open" is stored as "cannot open"; otherwise the name would show
      // twice. A message that does not start with the name is left whole.
      const std::string prefix = e.file() + ": ";
      if (!e.file().empty() && message.compare(0, prefix.size(), prefix) == 0)
        message.erase(0, prefix.size());
      SetOSError(e.errno_value(), message, e.file());
    } catch (const Error& e) {
      PyObject* text = NewText(e.what());
      if (!text) return;  // the decoding's own error stays set
      // PyErr_SetObject takes its own reference to the text, so the one NewText returned is
      // dropped after it. The text is decoded as a path is, because messages often contain one.
      PyErr_SetObject(error_type.ptr(), text);
      Py_DECREF(text);
    }
  });

  m.attr("__version__") = QUOREL_VERSION;
  m.attr("NO_NUMBER") = kNoNumber;

  m.def("_set_default_dictionary", [](const py::object& dictionary) {
    // Converted before the lock is taken: __fspath__ may run Python code and let another thread
    // have the GIL, and that thread could then wait for this mutex.
    const std::string path = PathOf(dictionary, "_set_default_dictionary() argument 'path'");
    std::lock_guard<std::mutex> lock(dictionary_mutex);
    default_dictionary_path = path;
    // Drops only the cache's reference, so calls that already hold the old dictionary finish with
    // it. The new file is not opened here; a path that cannot be loaded shows up when the default
    // is next needed.
    default_dictionary.reset();
  });

  // The shared_ptr holder is what lets DictionaryOf share the object with Python. With another
  // holder its cast to shared_ptr would fail.
  py::class_<Dictionary, std::shared_ptr<Dictionary>>(
      m, "Dictionary", "The residue-atom dictionary: residue types with their atom names.")
      .def(py::init([](const py::object& path) {
             // make_shared moves the loaded dictionary into the object Python will own. An error
             // from loading passes through the translator above, so the constructor raises as
             // read() does.
             return std::make_shared<Dictionary>(
                 Dictionary::Load(PathOf(path, "Dictionary() argument 'path'")));
           }),
           py::arg("path"),
           "Dictionary(path)\n\nLoads a dictionary file (RES lines with atom names); path: str, bytes or "
           "os.PathLike.")
      .def("__len__", &Dictionary::size)
      .def_property_readonly(
          "residues",
          [](const Dictionary& d) {
            std::vector<std::string> names;
            // Type numbers run from 0 to size() - 1, so the position of a name in this list is its
            // type number.
            for (std::size_t k = 0; k < d.size(); ++k)
              names.push_back(d.residue_name(static_cast<std::int32_t>(k)));
            return names;
          },
          "Residue names in file order.")
      .def(
          "atoms",
          [](const Dictionary& d, const py::object& name) {
            const std::string residue = TextOption(name, "atoms", "residue", "a str");
            const std::int32_t type = d.type_of(residue);
            // An unknown name has a negative type, which must not reach atoms(). It raises
            // quorel.Error and not KeyError, though the call looks like a lookup.
            if (type < 0) throw Error("the dictionary has no residue " + residue);
            return d.atoms(type);
          },
          py::arg("residue"), "atoms(residue) -> list[str]\n\nAtom names of a residue, in dictionary order.");

  // No constructor is bound: Python code gets a Structure from read() or model(), so s is set in
  // each one it can hold.
  py::class_<PyStructure>(m, "Structure", R"(A structure as read: atoms in dictionary order per residue.

coordinates: read-only (n_atoms, 3) float64 view of the engine's coordinates.
atoms, residues, chains: tables, dicts of equal-length NumPy arrays (text
columns as object arrays of str). models: model serial numbers.
warnings: the read's diagnostics, one line per kind.)")
      .def_property_readonly(
          "path", [](const PyStructure& s) { return Text(s.s->path); },
          "The file it was read from, as given (str, decoded as os.fsdecode does); for a structure taken "
          "from gemmi or Biopython, that structure's name.")
      .def_property_readonly(
          "coordinates",
          [](py::object self) {
            // The handle self is kept and passed to the array as its base. With a base pybind11
            // wraps the memory instead of copying it, and NumPy holds that object as long as the
            // array lives, so the data cannot be freed under it.
            const PyStructure& s = self.cast<const PyStructure&>();
            const auto& coords = s.s->coords;
            // Rows lie sizeof(Vec3) bytes apart and columns sizeof(double), counted from x of the
            // first point, so element [i, 2] is z of point i. An empty structure has no front()
            // and passes null with shape (0, 3).
            py::array_t<double> a(
                {static_cast<py::ssize_t>(coords.size()), py::ssize_t{3}},
                {static_cast<py::ssize_t>(sizeof(Vec3)), static_cast<py::ssize_t>(sizeof(double))},
                coords.empty() ? nullptr : &coords.front().x, self);
            // The memory belongs to a const Structure that comparisons on other threads may be
            // reading, so a write through NumPy must be refused.
            a.attr("setflags")(py::arg("write") = false);
            return a;
          },
          "Read-only (n_atoms, 3) float64 view; the array keeps the structure alive.")
      .def_property_readonly(
          "atoms", [](const PyStructure& s) { return AtomTable(*s.s); },
          "Atom table: name, element, altloc, hetero, occupancy, b_factor, serial, line, residue, hydrogen.")
      .def_property_readonly(
          "residues", [](const PyStructure& s) { return ResidueTable(*s.s); },
          "Residue table: chain, chain_index, model, number, icode, name, file_name, code, known, hetero, "
          "atom_begin, atom_end.")
      .def_property_readonly(
          "chains", [](const PyStructure& s) { return ChainTable(*s.s); },
          "Chain table: name, model, residue_begin, residue_end.")
      .def_property_readonly("models",
                             [](const PyStructure& s) {
                               std::vector<std::int32_t> serials;
                               for (const Model& mm : s.s->models) serials.push_back(mm.serial);
                               return serials;
                             })
      .def_property_readonly("warnings", [](const PyStructure& s) { return Texts(s.warnings); })
      .def_property_readonly("n_atoms", [](const PyStructure& s) { return s.s->atoms.size(); })
      .def_property_readonly("n_residues", [](const PyStructure& s) { return s.s->residues.size(); })
      .def(
          "model",
          [](const PyStructure& s, const py::object& number) {
            const auto serial = static_cast<std::int32_t>(
                IntOption(number, "model", "serial", "an int", INT32_MIN, INT32_MAX, "a model number"));
            // The serial is looked up before s.s->model() is called, so that an unknown one raises
            // with the structure's path in the message.
            const bool found = std::any_of(s.s->models.begin(), s.s->models.end(),
                                           [&](const Model& mm) { return mm.serial == serial; });
            if (!found) throw Error(s.s->path + ": no model " + std::to_string(serial));
            PyStructure out;
            out.s = std::make_shared<const Structure>(s.s->model(serial));
            // The warnings are those of the whole read; they are not sorted by model, so each
            // model carries all of them. from_file is copied too, or write_moved would take a
            // model built from a toolkit for one read from a file.
            out.warnings = s.warnings;
            out.from_file = s.from_file;
            return out;
          },
          py::arg("serial"), "model(serial) -> Structure\n\nOne model, as its own Structure.")
      .def("__repr__", [](const PyStructure& s) {
        // Returned through Text, since pybind11 decodes a std::string as strict UTF-8 and repr()
        // would fail on a path in another encoding.
        return Text("<quorel.Structure '" + s.s->path + "': " + std::to_string(s.s->atoms.size()) +
                    " atoms, " + std::to_string(s.s->residues.size()) + " residues, " +
                    std::to_string(s.s->chains.size()) + " chains>");
      });

  py::class_<ResidueRef>(m, "ResidueRef",
                         "A residue of a mutation: chain, number, icode ('' when blank), name.")
      .def_readonly("chain", &ResidueRef::chain)
      .def_readonly("number", &ResidueRef::number)
      .def_readonly("icode", &ResidueRef::icode)
      .def_readonly("name", &ResidueRef::name)
      .def("__repr__", [](const ResidueRef& r) {
        // Chain A, residue ILE 50 without an insertion code reads <ResidueRef A:ILE50>; with code
        // B it reads <ResidueRef A:ILE50B>.
        return "<ResidueRef " + r.chain + ":" + r.name + std::to_string(r.number) + r.icode + ">";
      });

  // The property lambdas below capture this by value because they are called long after this
  // function has returned; a reference would dangle.
  auto nan_none = [](double v) {
    return std::isfinite(v) ? py::object(py::float_(v)) : py::object(py::none());
  };
  py::class_<PyMutation>(m, "Mutation", R"(A mutated residue pair with its local fit.

notation "A:I50A"; reference and target residues; column (row of
Comparison.residues); local_rmsd (the mutated pair after the local fit)
and window_rmsd (the window's atoms), None when not measurable;
window_shifted (the window reached an end or was short); window_pairs;
with scores="lddt" its environment: env_residues, env_lddt, env_above.)")
      .def_readonly("notation", &PyMutation::notation)
      .def_readonly("reference", &PyMutation::reference)
      .def_readonly("target", &PyMutation::target)
      .def_readonly("column", &PyMutation::column)
      .def_property_readonly("local_rmsd",
                             [nan_none](const PyMutation& mu) { return nan_none(mu.local_rmsd); })
      .def_property_readonly("window_rmsd",
                             [nan_none](const PyMutation& mu) { return nan_none(mu.window_rmsd); })
      .def_readonly("window_shifted", &PyMutation::window_shifted)
      .def_readonly("window_pairs", &PyMutation::window_pairs)
      .def_property_readonly(
          "env_residues",
          [](const PyMutation& mu) {
            // 0 is a real answer, a residue with no neighbour in range, so only the negative mark
            // for "not computed" becomes None.
            return mu.env_residues >= 0 ? py::object(py::int_(mu.env_residues)) : py::object(py::none());
          },
          "Reference residues with a heavy atom within 8 \u00c5 of the mutated residue's (scores=\"lddt\"; "
          "else None).")
      .def_property_readonly(
          "env_lddt", [nan_none](const PyMutation& mu) { return nan_none(mu.env_lddt); },
          "lDDT of the atom pairs holding an environment atom and none of the mutated residue's.")
      .def_readonly("env_above", &PyMutation::env_above,
                    "Environment residues whose per-residue rmsd exceeds threshold, as \"A:L45\".")
      .def("__repr__", [](const PyMutation& mu) { return "<Mutation " + mu.notation + ">"; });

  // Kept in a variable, unlike the classes above, because the loop over the figures adds its
  // properties between two chains of definitions.
  py::class_<PyComparison> comparison(m, "Comparison",
                                      R"(The result of comparing one target (model) with the reference.

Figures that do not exist are None (as null in quorel-batch's JSON): a
target that could not be read has none, a comparison that failed after
its alignment keeps the alignment's counts. The motion is x' = R x + t.)");
  comparison
      .def_property_readonly(
          "target", [](const PyComparison& r) { return Text(r.row().target); },
          "The target's name (its path as given, a str).")
      .def_property_readonly(
          "model", [](const PyComparison& r) { return r.row().model; }, "The target model's serial number.")
      .def_property_readonly("ok", [](const PyComparison& r) { return r.row().ok; })
      .def_property_readonly(
          "error", [](const PyComparison& r) { return OptText(!r.row().error.empty(), r.row().error); },
          "Why the comparison failed, None when it did not.")
      .def_property_readonly(
          "failure", [](const PyComparison& r) { return OptText(!r.row().failure.empty(), r.row().failure); },
          "The failure's kind, None when it did not fail: \"identity\" (no chain pair reaches "
          "min_identity), \"coverage\", \"chains\", \"no_fit_atoms\", \"not_finite\", \"prune\", "
          "\"input\".")
      .def_property_readonly("identical", [](const PyComparison& r) {
        // Asks has_alignment and not ok: a comparison can fail after its alignment, and the count
        // is then still valid.
        return r.row().has_alignment ? py::object(py::int_(r.row().identical)) : py::object(py::none());
      });
  // Each declared figure with a Python name becomes a property; one whose python is null is left
  // out. The lambda keeps a reference to the table entry, so kTargetFigures must stay in place for
  // the life of the module.
  for (const results::TargetFigure& f : results::kTargetFigures)
    if (f.python)
      comparison.def_property_readonly(
          f.python, [&f](const PyComparison& r) { return FigureValue(r.row(), f); }, f.meaning);
  comparison
      .def_property_readonly(
          "rotation",
          [](const PyComparison& r) {
            // The motion counts only if a fit was made, so has_fit is tested here and in
            // translation. The array is a fresh copy, and changing it in Python does not alter the
            // comparison.
            return r.row().has_fit ? py::object(MatrixArray(r.row().motion.R)) : py::object(py::none());
          },
          "R (3x3 float64) of x' = R x + t, None without a fit.")
      .def_property_readonly(
          "translation",
          [](const PyComparison& r) {
            return r.row().has_fit ? py::object(VectorArray(r.row().motion.t)) : py::object(py::none());
          },
          "t (3 float64) of x' = R x + t, None without a fit.")
      .def_property_readonly(
          "aligned_sequences",
          [](const PyComparison& r) {
            py::list out;
            // A target that could not be read has no comparison and gives an empty list, so Python
            // code can loop over the result without a test for None.
            if (r.m.comparison)
              for (const ChainPairResult& p : r.m.comparison->chain_pairs) {
                py::dict d;
                d["target_chain"] = p.target_chain;
                d["reference_chain"] = p.reference_chain;
                d["target"] = p.target_aligned;
                d["reference"] = p.reference_aligned;
                out.append(d);
              }
            return out;
          },
          "Per chain pair: dict of target_chain, reference_chain and the aligned target and reference "
          "sequences ('-' for gaps).")
      .def_property_readonly(
          "fit_pairs",
          [](const PyComparison& r) {
            // c may be null after a failed read. It is followed only where has_fit is true, and n
            // is 0 otherwise, so the loop below does not touch it either. The two atom lists must
            // be of equal length, as n is taken from the first.
            const Comparison* c = r.m.comparison.get();
            const std::size_t n = r.row().has_fit ? c->fit_target_atoms.size() : 0;
            py::array_t<std::int64_t> a({static_cast<py::ssize_t>(n), py::ssize_t{2}});
            for (std::size_t i = 0; i < n; ++i) {
              a.mutable_at(static_cast<py::ssize_t>(i), 0) = c->fit_target_atoms[i];
              a.mutable_at(static_cast<py::ssize_t>(i), 1) = c->fit_reference_atoms[i];
            }
            return a;
          },
          "The global fit's atom pairs: an (n, 2) int64 array of atom indexes (target, reference) into the "
          "structures as compared.")
      .def_property_readonly("mutations", &MutationsOf, "Mutation records in alignment order.")
      .def_property_readonly(
          "mutation_list",
          [](const PyComparison& r) {
            std::vector<std::string> out;
            for (const results::MutationRow& mu : r.row().mutations) out.push_back(mu.notation);
            return out;
          },
          "Mutation notations.")
      .def_property_readonly(
          "indels",
          [](const PyComparison& r) {
            py::list out;
            // Read from the row and not from the comparison, so a failed read, whose comparison is
            // null, needs no case of its own here.
            for (const results::IndelRow& in : r.row().indels) {
              py::dict d;
              d["notation"] = in.notation;
              d["kind"] = IndelKindName(in.kind);
              d["deleted"] = in.deleted;
              d["inserted"] = in.inserted;
              out.append(d);
            }
            return out;
          },
          "Insertions and deletions in alignment order: dicts of notation, kind (\"deletion\", "
          "\"insertion\", \"duplication\", \"delins\"), deleted and inserted (residues facing gaps).")
      .def_property_readonly("residues", &ColumnTable, ColumnTableDoc().c_str())
      .def_property_readonly(
          "warnings", [](const PyComparison& r) { return Texts(r.row().warnings); },
          "The target's diagnostics, one line per kind (as quorel-batch's JSON has them).")
      .def(
          "moved",
          [](const PyComparison& r, const py::object& target) {
            // The fit is asked for first, so a failed comparison reports its own reason even if
            // the argument is wrong as well.
            const Comparison& c = FittedOrThrow(r);
            std::shared_ptr<const Structure> t;
            if (!IsStructure(target)) ThrowType("moved() argument 'target'", "quorel.Structure", target);
            // target need not be the structure that was compared: the motion is applied to
            // whatever structure is given, for example all models after a comparison of one. t
            // shares ownership, so the atoms stay alive during the calculation.
            t = target.cast<const PyStructure&>().s;
            return CoordinatesArray(MovedCoordinates(*t, c.motion));
          },
          py::arg("target"),
          "moved(target) -> ndarray\n\nEvery atom of target (a Structure) moved by the fit: an (n_atoms, 3) "
          "float64 array.")
      .def(
          "write_moved",
          [](const PyComparison& r, const py::object& target, const py::object& path) {
            // The path of such a structure is only a name from gemmi or Biopython. Without this
            // test it would be opened as a file, and a file that happens to have that name would
            // be moved instead.
            if (IsStructure(target) && !target.cast<const PyStructure&>().from_file)
              throw Error(target.cast<const PyStructure&>().s->path +
                          ": made in memory, not read from a file: write_moved needs the target's file "
                          "(give its path); moved() gives the moved coordinates");
            const std::string source = IsStructure(target)
                                           ? target.cast<const PyStructure&>().s->path
                                           : PathOf(target, "write_moved() argument 'target'",
                                                    "str, bytes, os.PathLike or quorel.Structure");
            const std::string out = PathOf(path, "write_moved() argument 'path'");
            // c refers into r, which the running call keeps alive, so it stays valid while the GIL
            // is released below. A comparison without a fit raises here, before the output is
            // touched.
            const Comparison& c = FittedOrThrow(r);
            io::Status w;
            {
              // source, out and the motion are C++ values by now, so reading and writing the file
              // needs no Python and other threads can run meanwhile. The error is raised only
              // after this block, when the GIL is held again.
              py::gil_scoped_release release;
              // The list names the files that out must not be. source can differ from the file
              // that was compared, so both are given; an empty path stands for a structure made in
              // memory, which has no file to protect.
              w = results::WriteMovedFile(
                  out, source, c.motion,
                  {{"the target", source},
                   {"the target", r.target_from_file && r.m.target ? r.m.target->path : std::string()},
                   {"the reference",
                    r.reference_from_file && r.reference ? r.reference->path : std::string()}},
                  // The model compared alone, unless it is the first model
                  // of a first-model comparison (the file as it is).
                  {r.target_from_file ? r.m.target.get() : nullptr, !r.all_models});
            }
            if (!w.ok) {
              // Sets the Python error from the errno and message of the write. error_already_set
              // picks up the pending error, so it must not be thrown without this call before it.
              SetOSError(w.errnum, w.error, out);
              throw py::error_already_set();
            }
          },
          py::arg("target"), py::arg("path"), R"(write_moved(target, path) -> None

Writes the target's file moved by the fit, as quorel-batch -o does:
every coordinate moved, every other byte kept; gzip when path ends in
.gz. A file of several models is written whole for a comparison of its
first model, and as the compared model alone otherwise (one of
models="all"'s comparisons, or a structure read as another model), as
under --models all. target: the Structure (its file is read again) or
the file's path; paths are str, bytes or os.PathLike. The file appears whole or not at
all. Raises quorel.Error, and leaves the file alone, when path is the
target's file or the reference's (the same file by any name or link);
ValueError for a path holding a NUL.)")
      .def("__repr__", [](const PyComparison& r) {
        const results::Row& row = r.row();
        // A failed comparison shows its reason and stops here, since its other figures may be
        // missing.
        if (!row.ok) return Text("<quorel.Comparison '" + row.target + "' error: " + row.error + ">");
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.3f", row.rmsd);
        return Text("<quorel.Comparison '" + row.target + "' model " + std::to_string(row.model) + ": rmsd " +
                    buf + ", " + std::to_string(row.aligned) + " aligned, " +
                    std::to_string(row.mutations.size()) + " mutations>");
      });

  m.def(
      "read",
      [](const py::object& path, const py::object& dictionary, const py::object& models,
         const py::object& aliases) {
        // A path is ruled out first, so that ToolkitOf and its import are reached only by other
        // objects. InputOf is not used here because it would also accept a quorel.Structure, which
        // read() refuses.
        const bool toolkit = !IsPath(path);
        Input in;
        if (toolkit) {
          std::optional<ToolkitStructure> t = ToolkitOf(path);
          if (!t)
            ThrowType("read() argument 'path'",
                      "str, bytes, os.PathLike, gemmi.Structure or Bio.PDB Structure", path);
          in.kind = Input::kToolkit;
          in.toolkit = std::move(*t);
        } else {
          in.path = PathOf(path, "read() argument 'path'");
        }
        const DictionaryPtr dict = DictionaryOf(dictionary, "read");
        const bool with_aliases = BoolOption(aliases, "read", "aliases");
        // Checks only the type, and does so before the file is read, so that a wrong argument
        // costs no reading. Whether the model exists can be told only afterwards, by SelectModels.
        if (!IsInteger(models)) TextOption(models, "read", "models", "'first', 'all' or a model number");
        PyStructure s;
        {
          // Reading and building use C++ values only, taken from the arguments above. The block
          // ends before SelectModels, which looks at a Python object again and needs the GIL.
          py::gil_scoped_release release;
          if (toolkit)
            s = BuildToolkit(in.toolkit, *dict, with_aliases, Side::kNone);
          else
            s = ReadFile(in.path, *dict, with_aliases, Side::kNone);
        }
        // SelectModels takes its structure by value, as the one just read is const and cannot be
        // moved from. The shared pointer is then replaced, and the whole structure is freed if one
        // model was chosen. The warnings remain those of the whole read.
        s.s = std::make_shared<const Structure>(SelectModels(*s.s, models));
        return s;
      },
      py::arg("path"), py::arg("dictionary") = py::none(), py::arg("models") = "first",
      py::arg("aliases") = true, kReadDoc);

  m.def(
      "compare",
      [](const py::object& target, const py::object& reference, const py::object& fit,
         const py::object& chains, const py::object& exclude_mutated, const py::object& window,
         const py::object& models, const py::object& ref_model, const py::object& aliases,
         const py::object& dictionary, const py::object& min_identity, const py::object& min_coverage,
         const py::object& scores, const py::object& threshold, const py::object& prune) {
        // Target, reference and options are converted in this order while the GIL is held, so with
        // several bad arguments the first of them raises. Files are opened only below, which means
        // a wrong type is reported before a missing file.
        const Input t_in = InputOf(target, "compare() argument 'target'");
        const Input r_in = InputOf(reference, "compare() argument 'reference'");
        const Options o =
            MakeOptions("compare", fit, chains, exclude_mutated, window, models, ref_model, aliases,
                        dictionary, min_identity, min_coverage, scores, threshold, prune);
        // Declared outside the block because it is turned into Python objects after it.
        // PyComparison holds C++ values only, so the vector can be filled without the GIL.
        std::vector<PyComparison> found;
        {
          py::gil_scoped_release release;
          // The reference goes first, so if neither file can be read the error is the reference's.
          // Either error leaves the block as an exception, and the GIL is taken back on the way
          // out.
          const std::shared_ptr<const Structure> ref = PrepareReference(r_in, o);
          const PyStructure t = Resolve(t_in, o, Side::kTarget);
          // ref goes in twice: by reference for the comparison and as a shared pointer for the
          // results, which must refer to the very structure that was compared.
          found = Comparisons(results::CompareTarget(t.s->path, t.s, t.warnings, *ref, o.run), ref,
                              t.from_file, r_in.from_file(), o.run.all_models);
        }
        return OneOrList(std::move(found), o.run.all_models);
      },
      py::arg("target"), py::arg("reference"), py::arg("fit") = "backbone", py::arg("chains") = py::none(),
      py::arg("exclude_mutated") = false, py::arg("window") = 16, py::arg("models") = "first",
      py::arg("ref_model") = py::none(), py::arg("aliases") = true, py::arg("dictionary") = py::none(),
      py::arg("min_identity") = 0.5, py::arg("min_coverage") = 0.0, py::arg("scores") = py::none(),
      py::arg("threshold") = 2.0, py::arg("prune") = py::none(), kCompareDoc);

  m.def(
      "compare_many",
      [](const py::object& targets, const py::object& reference, const py::object& threads,
         const py::object& fit, const py::object& chains, const py::object& exclude_mutated,
         const py::object& window, const py::object& models, const py::object& ref_model,
         const py::object& aliases, const py::object& dictionary, const py::object& min_identity,
         const py::object& min_coverage, const py::object& scores, const py::object& threshold,
         const py::object& prune) {
        // The reference came first once: a list where it belongs is that
        // order, which would reverse every notation if taken.
        if (!IsPath(reference) && !IsStructure(reference) && !PyByteArray_Check(reference.ptr()) &&
            !PyMemoryView_Check(reference.ptr()) && py::isinstance<py::iterable>(reference) &&
            !IsToolkit(reference))
          throw py::type_error(std::string("compare_many() argument 'reference' must be ") + kInputKinds +
                               ", not " + Py_TYPE(reference.ptr())->tp_name +
                               " (the targets come first: compare_many(targets, reference))");
        // Converted before the targets are gone through, so a bad reference raises without using
        // up a generator passed as targets.
        const Input r_in = InputOf(reference, "compare_many() argument 'reference'");
        // A path is iterable too, by characters: one path is no list of them.
        if (IsPath(targets) || IsStructure(targets) || !py::isinstance<py::iterable>(targets))
          ThrowType("compare_many() argument 'targets'", "an iterable of paths or structures", targets);
        std::vector<Input> inputs;
        // Goes through the iterable once, so a generator works as well as a list. inputs.size() is
        // the number of items taken so far and thus the item's index from 0. All items are
        // converted before any target is read, so a wrong type late in the list raises early.
        for (const py::handle t : py::iter(targets))
          inputs.push_back(
              InputOf(t, "compare_many() argument 'targets' item " + std::to_string(inputs.size())));
        const Options o =
            MakeOptions("compare_many", fit, chains, exclude_mutated, window, models, ref_model, aliases,
                        dictionary, min_identity, min_coverage, scores, threshold, prune);
        // The number of available cores holds only for None. A number that is given is used as it
        // is, up to 4096, even beyond the cores.
        unsigned n_threads = AvailableCores();
        if (!threads.is_none())
          n_threads = static_cast<unsigned>(IntOption(threads, "compare_many", "threads", "None or an int", 1,
                                                      4096, "a number from 1 to 4096"));
        // Sized before the work, so that each target has its slot and results are stored by index;
        // this keeps the output in input order.
        std::vector<std::vector<PyComparison>> found(inputs.size());
        {
          py::gil_scoped_release release;
          std::vector<results::TargetInput> targets_in(inputs.size());
          for (std::size_t i = 0; i < inputs.size(); ++i) {
            // The name is set for each target, but only a structure in memory is resolved here, on
            // the calling thread. A path goes on with its name alone and an empty structure, and
            // CompareTargets is given the dictionary for reading it.
            targets_in[i].name = inputs[i].name();
            if (inputs[i].kind == Input::kPath) continue;
            const PyStructure s = Resolve(inputs[i], o, Side::kTarget);
            targets_in[i].structure = s.s;
            targets_in[i].read_lines = s.warnings;
          }
          const std::shared_ptr<const Structure> ref = PrepareReference(r_in, o);
          std::vector<results::TargetResult> done =
              results::CompareTargets(targets_in, *ref, *o.dictionary, o.run, n_threads);
          // done[i] must belong to inputs[i], since the flag for "read from a file" is taken from
          // the input of the same index; CompareTargets therefore has to answer in the order of
          // targets_in.
          for (std::size_t i = 0; i < done.size(); ++i)
            found[i] = Comparisons(std::move(done[i]), ref, inputs[i].from_file(), r_in.from_file(),
                                   o.run.all_models);
        }
        py::list out;
        // Python objects are made only here, with the GIL held again. Each slot must hold at least
        // one comparison, because OneOrList takes the first without a check. A models="all" call
        // gives a list of lists.
        for (auto& r : found) out.append(OneOrList(std::move(r), o.run.all_models));
        return out;
      },
      py::arg("targets"), py::arg("reference"), py::arg("threads") = py::none(), py::kw_only(),
      py::arg("fit") = "backbone", py::arg("chains") = py::none(), py::arg("exclude_mutated") = false,
      py::arg("window") = 16, py::arg("models") = "first", py::arg("ref_model") = py::none(),
      py::arg("aliases") = true, py::arg("dictionary") = py::none(), py::arg("min_identity") = 0.5,
      py::arg("min_coverage") = 0.0, py::arg("scores") = py::none(), py::arg("threshold") = 2.0,
      py::arg("prune") = py::none(), kCompareManyDoc);

  m.def(
      "superpose",
      [](const py::object& mobile, const py::object& fixed) {
        const std::vector<Vec3> a = PointsOf(mobile, "mobile"), b = PointsOf(fixed, "fixed");
        // Superpose gets two bare pointers and a single count, so this test is what keeps it from
        // reading past the end of the shorter array.
        if (a.size() != b.size()) throw Error("superpose: mobile and fixed hold different numbers of points");
        const Superposition s = Superpose(a.data(), b.data(), a.size());
        // Empty input passes the size test, 0 being equal to 0, and is refused here through s.ok,
        // as are coordinates that are not finite. The motion must not be handed out when ok is
        // false.
        if (!s.ok) throw Error("superpose: no fit (no points, or coordinates that are not finite)");
        return py::make_tuple(MatrixArray(s.motion.R), VectorArray(s.motion.t), s.rmsd);
      },
      py::arg("mobile"), py::arg("fixed"), R"(superpose(mobile, fixed) -> (rotation, translation, rmsd)

Least-squares superposition of mobile onto fixed ((n, 3) arrays, pairs by
row) in double precision: x' = R x + t minimises the squared distances;
rmsd after the motion. Raises quorel.Error for mismatched shapes, no
points or coordinates that are not finite.)");

  m.def(
      "dihedral",
      [](const py::object& a, const py::object& b, const py::object& c, const py::object& d) {
        // The letters passed as names end up in the error message, so a bad third point is
        // reported as "c: expected 3 coordinates".
        return Dihedral(PointOf(a, "a"), PointOf(b, "b"), PointOf(c, "c"), PointOf(d, "d"));
      },
      py::arg("a"), py::arg("b"), py::arg("c"), py::arg("d"), R"(dihedral(a, b, c, d) -> float

Dihedral angle a-b-c-d in degrees, (-180, 180], IUPAC sign (positive
clockwise seen from b to c); NaN when three consecutive points lie on a
line.)");

  m.def(
      "phi_psi",
      [](const py::object& structure) {
        if (!IsStructure(structure))
          ThrowType("phi_psi() argument 'structure'", "quorel.Structure", structure);
        // Structure is taken by reference to const without a copy. angles has one entry per
        // residue, so row i of the result goes with row i of the residues table, all models and
        // chains in one array.
        const std::vector<PhiPsiAngles> angles = BackboneTorsions(*structure.cast<const PyStructure&>().s);
        py::array_t<double> a({static_cast<py::ssize_t>(angles.size()), py::ssize_t{2}});
        for (std::size_t i = 0; i < angles.size(); ++i) {
          // Column 0 is phi and column 1 psi. An undefined angle is written as the NaN it came
          // with, so the array has a row for each residue and none is skipped.
          a.mutable_at(static_cast<py::ssize_t>(i), 0) = angles[i].phi;
          a.mutable_at(static_cast<py::ssize_t>(i), 1) = angles[i].psi;
        }
        return a;
      },
      py::arg("structure"), R"(phi_psi(structure) -> ndarray

phi and psi of every residue in degrees, an (n_residues, 2) float64
array in residue order; NaN where an angle is undefined: chain ends,
breaks (C-N over 2.0 Å), missing N, CA or C, residues the dictionary
lacks and their neighbours' angles towards them.)");
}
