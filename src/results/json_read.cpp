/*
 * Reads a result file, either one JSON document or JSON Lines, and hands its head and rows to two
 * callbacks as they are read. ReadJson opens the file and turns parse errors into a status; Reader
 * tells the two layouts apart and follows the top-level objects; Parser pulls bytes through one
 * buffer and fills Value trees. The functions from Field to ToHead check those trees and convert
 * them to RunHead and Row. The head goes out before any row, so rows met earlier wait. Callbacks
 * may already have run when a later part fails.
 */
#include "results/json_read.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/utf8.h"
#include "results/figures.h"
#include "results/tables.h"

namespace quorel::results {

namespace {

// Well-formed JSON that does not have the shape of a result. Handlers further out catch it and
// rethrow it with the result's number or the line put in front.
struct SchemaError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Nesting past the limit: told with the place it was found in.
struct DepthError : SchemaError {
  using SchemaError::SchemaError;
};
// Malformed JSON, or input that could not be read. It does not derive from SchemaError, so the
// handlers that add a place let it pass: Parser::Fail has already put line and column in the text.
struct SyntaxError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Deepest nesting read, far above the schema's five levels: a value is
// read by one call per level, so a deeper document would overflow the
// stack.
constexpr int kMaxDepth = 64;

// A parsed JSON value, with the part of nlohmann::json's interface the
// schema checks use. A result is read into these one field at a time; its
// per-residue entries are turned into rows as they come and not kept.
class Value {
 public:
  // Integers and floats are kept apart so that counts and residue numbers can be refused when
  // written as 3.0 or 3e0, while is_number accepts both.
  enum class Kind : std::uint8_t { kNull, kBool, kInteger, kFloat, kString, kArray, kObject };

  bool is_null() const { return kind_ == Kind::kNull; }
  bool is_boolean() const { return kind_ == Kind::kBool; }
  bool is_number() const { return kind_ == Kind::kInteger || kind_ == Kind::kFloat; }
  bool is_number_integer() const { return kind_ == Kind::kInteger; }
  bool is_number_unsigned() const { return kind_ == Kind::kInteger && !negative_; }
  bool is_string() const { return kind_ == Kind::kString; }
  bool is_array() const { return kind_ == Kind::kArray; }
  bool is_object() const { return kind_ == Kind::kObject; }

  std::size_t size() const { return items_.size(); }
  const Value& operator[](std::size_t i) const { return items_[i]; }
  const Value* begin() const { return items_.data(); }
  const Value* end() const { return items_.data() + items_.size(); }
  // The member called name, or end(); the first of two with one name.
  const Value* find(std::string_view name) const {
    // keys_[i] names items_[i]. An array or scalar has no keys, so the search falls through to
    // end().
    for (std::size_t i = 0; i < keys_.size(); ++i)
      if (keys_[i] == name) return &items_[i];
    return end();
  }
  bool contains(std::string_view name) const { return is_object() && find(name) != end(); }

  const std::string& text() const { return text_; }
  bool flag() const { return flag_; }
  // Set for integers as well as floats, so Num needs no case of its own. Above 2^53 an integer may
  // be rounded here, while magnitude_ stays exact.
  double number() const { return number_; }
  // An integer's value when it is within [lo, hi].
  bool whole(std::int64_t lo, std::int64_t hi, std::int64_t& out) const {
    if (kind_ != Kind::kInteger) return false;
    // The magnitude is unsigned, so the smallest 64-bit value needs its own case: 2^63 does not
    // fit a positive int64 and could not be negated after the cast. Others are simply negated:
    // magnitude 5 gives -5.
    if (negative_) {
      if (magnitude_ > std::uint64_t{1} << 63) return false;
      out = magnitude_ == std::uint64_t{1} << 63 ? std::numeric_limits<std::int64_t>::min()
                                                 : -static_cast<std::int64_t>(magnitude_);
    } else {
      if (magnitude_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
      out = static_cast<std::int64_t>(magnitude_);
    }
    return out >= lo && out <= hi;
  }
  // Without the sign: -5 gives 5, so is_number_unsigned has to be asked first, as Count does.
  std::uint64_t magnitude() const { return magnitude_; }

  // A new member called name, null until it is read.
  Value& add(const std::string& name) {
    // The name and its value go in together to keep both vectors in step. The returned reference
    // holds until the next add, which may move items_.
    keys_.push_back(name);
    items_.emplace_back();
    return items_.back();
  }

  // Empties the value, keeping its storage for the next.
  void reset(Kind kind) {
    // Flag, sign, magnitude and number are left from the last use, so they mean something only
    // after the kind has been checked. Clearing items_ destroys the nested values; what is reused
    // is this level's own storage.
    kind_ = kind;
    text_.clear();
    items_.clear();
    keys_.clear();
  }

 private:
  friend class Parser;
  Kind kind_ = Kind::kNull;
  bool flag_ = false;      // a boolean's value
  bool negative_ = false;  // an integer's sign
  std::uint64_t magnitude_ = 0;
  double number_ = 0;
  std::string text_;
  // A vector of the class still being defined, which C++17 allows for std::vector.
  std::vector<Value> items_;       // array elements, member values
  std::vector<std::string> keys_;  // member names
};

// Where a document holds its parts, for its messages: the line and
// column of a syntax error.
class Parser {
 public:
  // The buffer takes 1 MiB and starts out empty, with pos_ equal to end_, so the first look at a
  // byte loads it.
  explicit Parser(std::istream& in) : in_(in), buf_(std::size_t{1} << 20) {}

  // The next byte after white space, -1 at the end.
  int next() {
    // Leaves the returned byte unread, so asking again gives the same one; expect and take move
    // past it. Lines are counted here alone: a raw newline inside a string is an error, and one
    // after a number or literal is met by the next call.
    for (;;) {
      if (pos_ == end_ && !fill()) return -1;
      const char c = buf_[pos_];
      if (c == '\n') {
        ++line_;
        // Measured from the start of the whole input, so the column stays right after the buffer
        // is reloaded: on a line starting at offset 100, a fault at offset 104 is column 5.
        line_start_ = offset_ + pos_ + 1;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        return static_cast<unsigned char>(c);
      }
      ++pos_;
    }
  }
  std::size_t line() const { return line_; }

  void expect(char c) {
    // At the end next gives -1, which equals no unsigned char, so a missing byte fails like a
    // wrong one.
    if (next() != static_cast<unsigned char>(c)) Fail(std::string("expected '") + c + "'");
    ++pos_;
  }
  // Consumes c when it comes next.
  bool take(char c) {
    if (next() != static_cast<unsigned char>(c)) return false;
    ++pos_;
    return true;
  }

  [[noreturn]] void Fail(const std::string& what) const {
    const int c = pos_ < end_ ? static_cast<unsigned char>(buf_[pos_]) : -1;
    std::string near = c < 0 ? "the end of the input" : "'" + std::string(1, static_cast<char>(c)) + "'";
    // Control bytes and those outside ASCII are told by number, so that no part of a UTF-8
    // sequence ends up in the message.
    if (c >= 0 && (c < 0x20 || c >= 0x7f)) near = "byte " + std::to_string(c);
    throw SyntaxError("parse error at line " + std::to_string(line_) + ", column " +
                      std::to_string(offset_ + pos_ - line_start_ + 1) + ": " + what + " at " + near);
  }

  // A string literal into out.
  void String(std::string& out) {
    expect('"');
    out.clear();
    for (;;) {
      if (pos_ == end_ && !fill()) Fail("unterminated string");
      // The plain run up to the next byte that needs a look.
      std::size_t run = pos_;
      while (run < end_) {
        const auto c = static_cast<unsigned char>(buf_[run]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++run;
      }
      out.append(buf_.data() + pos_, run - pos_);
      pos_ = run;
      // The run reached the end of the buffer, not of the literal: go round again to load more.
      if (pos_ == end_) continue;
      const auto c = static_cast<unsigned char>(buf_[pos_]);
      if (c == '"') {
        ++pos_;
        return;
      }
      if (c < 0x20) Fail("control character in a string");
      if (c == '\\') {
        ++pos_;
        Escape(out);
      } else {
        Utf8(out);
      }
    }
  }

  // Any value into out; depth counts the arrays and objects around it.
  void Read(Value& out, int depth) {
    // One byte of lookahead picks the kind. It is not consumed, so the branches start at the first
    // byte of the value: Word checks the t of true again, and Container steps over the bracket.
    const int c = next();
    switch (c) {
      case '{':
      case '[':
        Container(c == '{', out, depth);
        return;
      case '"':
        out.reset(Value::Kind::kString);
        String(out.text_);
        return;
      case 't':
        Word("true");
        out.reset(Value::Kind::kBool);
        out.flag_ = true;
        return;
      case 'f':
        Word("false");
        out.reset(Value::Kind::kBool);
        out.flag_ = false;
        return;
      case 'n':
        Word("null");
        out.reset(Value::Kind::kNull);
        return;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          Number(out);
          return;
        }
        Fail(c < 0 ? "a value expected" : "not the start of a value");
    }
  }

  // Refuses an array or object opened at depth (the containers around
  // it), before anything inside is read.
  static void CheckDepth(int depth) {
    // The outermost container has depth 0, so 64 levels pass (depths 0 to 63) and the next is
    // refused. It is static and public so that Reader can apply it to the arrays and objects it
    // opens itself.
    if (depth >= kMaxDepth) throw DepthError("nested more than " + std::to_string(kMaxDepth) + " levels");
  }

  // The members of an object whose '{' is read: calls member(name) with
  // the parser before each value, which it reads.
  template <typename Member>
  void Members(const Member& member) {
    // An empty object ends here. After a comma the loop demands another name, so a trailing comma
    // is refused.
    if (take('}')) return;
    std::string name;
    do {
      if (next() != '"') Fail("a member name expected");
      String(name);
      expect(':');
      // name is reused from member to member, so the callback must copy it to keep it. It must
      // also consume exactly one value, since the comma is looked for right behind it.
      member(name);
    } while (take(','));
    expect('}');
  }
  // The elements of an array whose '[' is read: element() reads each.
  template <typename Element>
  void Elements(const Element& element) {
    if (take(']')) return;
    do {
      element();
    } while (take(','));
    expect(']');
  }

 private:
  bool fill() {
    // end_ still holds the length of the old load, so this moves offset_ to the start of the new
    // one. The old bytes are about to be overwritten: whatever spans two loads has to be copied
    // out beforehand, as Number and Utf8 do.
    offset_ += end_;
    in_.read(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    end_ = static_cast<std::size_t>(in_.gcount());
    pos_ = 0;
    // Nothing read is the plain end of the input unless the stream is bad; without this test a
    // read error would look like a cut-off document.
    if (end_ == 0 && in_.bad()) throw SyntaxError(std::string("cannot read: ") + std::strerror(errno));
    return end_ > 0;
  }
  // Takes the byte as it is, white space included, for the insides of strings, numbers and
  // literals.
  int get() {
    if (pos_ == end_ && !fill()) return -1;
    return static_cast<unsigned char>(buf_[pos_++]);
  }

  void Container(bool object, Value& out, int depth) {
    CheckDepth(depth);
    ++pos_;
    out.reset(object ? Value::Kind::kObject : Value::Kind::kArray);
    if (object) {
      Members([&](const std::string& name) {
        out.keys_.push_back(name);
        // The child is put in place first and read there. The reference stays good during the
        // read, since a nested value grows its own vectors and not this one.
        out.items_.emplace_back();
        Read(out.items_.back(), depth + 1);
      });
    } else {
      Elements([&] {
        out.items_.emplace_back();
        Read(out.items_.back(), depth + 1);
      });
    }
  }

  void Word(const char* word) {
    for (const char* p = word; *p != '\0'; ++p)
      if (get() != static_cast<unsigned char>(*p)) {
        // get has passed the wrong byte; stepping back lets Fail name it. At the end of the input
        // fill has set pos_ to 0, and there is nothing to step back over.
        if (pos_ > 0) --pos_;
        Fail(std::string("not the literal ") + word);
      }
  }

  void Number(Value& out) {
    // The text is gathered in number_, since it may span two loads of the buffer and from_chars
    // needs it in one piece. The grammar is checked on the way, because from_chars would take
    // forms that JSON forbids, such as 012 or .5.
    std::string& t = number_;
    t.clear();
    const auto digits = [&] {
      std::size_t n = 0;
      for (int c; (c = Peek()) >= '0' && c <= '9'; ++n) t += static_cast<char>(get());
      return n;
    };
    // Cleared by a fraction or an exponent even when the value is whole: 3.0 becomes a float.
    bool integer = true;
    if (Peek() == '-') t += static_cast<char>(get());
    // A leading 0 stands alone. In an array, 012 ends after the 0, and the search for a comma or
    // bracket then fails on the 1.
    if (Peek() == '0')
      t += static_cast<char>(get());
    else if (digits() == 0)
      Fail("a digit expected");
    if (Peek() == '.') {
      integer = false;
      t += static_cast<char>(get());
      if (digits() == 0) Fail("a digit expected");
    }
    if (Peek() == 'e' || Peek() == 'E') {
      integer = false;
      t += static_cast<char>(get());
      if (Peek() == '+' || Peek() == '-') t += static_cast<char>(get());
      if (digits() == 0) Fail("a digit expected");
    }
    const bool negative = t[0] == '-';
    // from_chars for an unsigned type takes no minus sign, so the sign is cut off and kept apart.
    const char* first = t.data() + (negative ? 1 : 0);
    const char* last = t.data() + t.size();
    if (integer) {
      std::uint64_t m = 0;
      // -9223372036854775808 has magnitude 2^63 and stays an integer; one less goes on to the
      // double below. Without a sign, integers reach up to 2^64-1.
      const auto r = std::from_chars(first, last, m);
      // Past 64 bits a whole number is read as a double.
      if (r.ec == std::errc() && (!negative || m <= std::uint64_t{1} << 63)) {
        out.reset(Value::Kind::kInteger);
        out.negative_ = negative;
        out.magnitude_ = m;
        out.number_ = negative ? -static_cast<double>(m) : static_cast<double>(m);
        return;
      }
    }
    double v = 0;
    const auto r = std::from_chars(t.data(), last, v);
    if (r.ec == std::errc::result_out_of_range) {
      // Below the smallest double it is zero; above the largest, refused.
      const std::size_t e = t.find_first_of("eE");
      // For example, 1e-400 becomes 0 and 1e400 fails.
      if (e == std::string::npos || t[e + 1] != '-') Fail("number out of range");
      v = negative ? -0.0 : 0.0;
    } else if (r.ec != std::errc()) {
      Fail("not a number");
    }
    out.reset(Value::Kind::kFloat);
    out.number_ = v;
  }

  // Looks without skipping white space, so the digits of two numbers parted by a space are not
  // joined.
  int Peek() {
    if (pos_ == end_ && !fill()) return -1;
    return static_cast<unsigned char>(buf_[pos_]);
  }

  unsigned Hex4() {
    // Each digit shifts the earlier ones up by four bits: 00e9 gives 0xE9.
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      const int c = get();
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<unsigned>(c - 'A' + 10);
      else
        Fail("four hex digits expected after \\u");
    }
    return v;
  }

  void Escape(std::string& out) {
    // The backslash is already consumed, so this is the character after it. At the end of the
    // input it is -1, which lands in the default case.
    const int c = get();
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out += static_cast<char>(c);
        return;
      case 'b':
        out += '\b';
        return;
      case 'f':
        out += '\f';
        return;
      case 'n':
        out += '\n';
        return;
      case 'r':
        out += '\r';
        return;
      case 't':
        out += '\t';
        return;
      case 'u':
        break;
      default:
        Fail("not an escape");
    }
    // Code points above U+FFFF come as two escapes, a high and then a low surrogate. Either one
    // alone has no UTF-8 form, so it is refused.
    unsigned code = Hex4();
    if (code >= 0xDC00 && code <= 0xDFFF) Fail("a low surrogate alone");
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (get() != '\\' || get() != 'u') Fail("a high surrogate alone");
      const unsigned low = Hex4();
      if (low < 0xDC00 || low > 0xDFFF) Fail("a high surrogate alone");
      // Ten bits from each half on top of 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
      // = 0x1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    const auto put = [&](unsigned b) { out += static_cast<char>(b); };
    // Written as UTF-8: the lead byte tells the length and the bytes after it carry six bits each.
    // U+00C5 takes two, 0xC0 | 3 and 0x80 | 5, that is C3 85.
    if (code < 0x80) {
      put(code);
    } else if (code < 0x800) {
      put(0xC0 | (code >> 6));
      put(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      put(0xE0 | (code >> 12));
      put(0x80 | ((code >> 6) & 0x3F));
      put(0x80 | (code & 0x3F));
    } else {
      put(0xF0 | (code >> 18));
      put(0x80 | ((code >> 12) & 0x3F));
      put(0x80 | ((code >> 6) & 0x3F));
      put(0x80 | (code & 0x3F));
    }
  }

  // One UTF-8 sequence, checked.
  void Utf8(std::string& out) {
    char seq[4];
    const int lead = get();
    seq[0] = static_cast<char>(lead);
    // The length is taken from the lead byte alone; whether that byte may lead at all is left to
    // the check with Utf8Length.
    const std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    std::size_t have = 1;
    for (; have < n; ++have) {
      const int c = Peek();
      // Stops before a byte that is no continuation, so the closing quote after a cut-off sequence
      // is not swallowed and Fail can name it.
      if (c < 0x80 || c > 0xBF) break;
      seq[have] = static_cast<char>(get());
    }
    if (Utf8Length(std::string_view(seq, have), 0) != have || have != n) Fail("ill-formed UTF-8");
    out.append(seq, have);
  }

  std::istream& in_;
  std::vector<char> buf_;
  std::size_t pos_ = 0, end_ = 0;
  std::size_t offset_ = 0;  // of buf_[0] in the input
  std::size_t line_ = 1, line_start_ = 0;
  std::string number_;
};

// Fetches a member that must be there: a missing one throws, while null is handed on for the
// caller to judge. The reference leads into o and lasts as long as o is left unchanged.
const Value& Field(const Value& o, const char* name) {
  if (!o.is_object()) throw SchemaError("expected an object");
  const Value* it = o.find(name);
  if (it == o.end()) throw SchemaError(std::string("missing \"") + name + "\"");
  return *it;
}

std::string Str(const Value& o, const char* name) {
  const Value& v = Field(o, name);
  if (!v.is_string()) throw SchemaError(std::string("\"") + name + "\" is not a string");
  return v.text();
}

// The key must be there, though its value may be null; OptionalStr accepts a missing key as well.
std::string StrOrEmpty(const Value& o, const char* name) {
  const Value& v = Field(o, name);
  return v.is_null() ? std::string() : Str(o, name);
}

// Null becomes NaN, the mark of a missing figure, and not 0, which would pass for a measured one.
double Num(const Value& v, const char* name) {
  if (v.is_null()) return std::numeric_limits<double>::quiet_NaN();
  if (!v.is_number()) throw SchemaError(std::string("\"") + name + "\" is not a number");
  return v.number();
}
// Looks the member up in an object. The unnamed bool just tells this overload from the one above,
// which is given the value itself; true or false makes no difference.
double Num(const Value& o, const char* name, bool) { return Num(Field(o, name), name); }

// A whole number that fits 32 bits.
std::int32_t Whole(const Value& v, const char* name) {
  // Goes through 64 bits, so that a value outside int32 is refused and not cut: 3000000000 throws.
  std::int64_t n = 0;
  if (!v.whole(INT32_MIN, INT32_MAX, n))
    throw SchemaError(std::string("\"") + name + "\" is not a whole number");
  return static_cast<std::int32_t>(n);
}

// A count, or false when it is null.
bool Count(const Value& o, const char* name, std::size_t& out) {
  // On null, out keeps what it held. ToRow uses the returned flag to tell a row without an
  // alignment or a fit from one with a count of 0.
  const Value& v = Field(o, name);
  if (v.is_null()) return false;
  if (!v.is_number_unsigned()) throw SchemaError(std::string("\"") + name + "\" is not a count");
  out = static_cast<std::size_t>(v.magnitude());
  return true;
}

// A string an older document may lack: "" when absent or null.
std::string OptionalStr(const Value& o, const char* name) {
  if (!o.contains(name) || o.find(name)->is_null()) return {};
  return Str(o, name);
}

bool Bool(const Value& o, const char* name) {
  const Value& v = Field(o, name);
  if (!v.is_boolean()) throw SchemaError(std::string("\"") + name + "\" is not true or false");
  return v.flag();
}

// What a document of an earlier version lacks reads as absent.
bool Has(const Value& o, const char* name) { return o.contains(name); }

std::vector<std::string> Texts(const Value& o, const char* name) {
  std::vector<std::string> out;
  if (!Has(o, name) || o.find(name)->is_null()) return out;
  const Value& v = *o.find(name);
  if (!v.is_array()) throw SchemaError(std::string("\"") + name + "\" is not an array");
  for (const Value& s : v) {
    if (!s.is_string()) throw SchemaError(std::string("\"") + name + "\" holds a value that is not a string");
    out.push_back(s.text());
  }
  return out;
}

void CountIfThere(const Value& o, const char* name, std::size_t& out) {
  // The result of Count is dropped, so a null is treated like a missing key and leaves out as it
  // was.
  if (Has(o, name)) Count(o, name, out);
}

std::int32_t Int32(const Value& o, const char* name) {
  std::int64_t n = 0;
  if (!Field(o, name).whole(0, INT32_MAX, n))
    throw SchemaError(std::string("\"") + name + "\" is not a count");
  return static_cast<std::int32_t>(n);
}

// "27B" -> 27, 'B'.
void ParseNumber(const std::string& text, ResidueRef& r) {
  std::int64_t v = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars does not accept a plus sign, so a leading one is skipped; used still counts it,
  // being measured from first.
  const auto [end, ec] = std::from_chars(first + (first != last && *first == '+' ? 1 : 0), last, v);
  // At most one character may follow the digits, as the insertion code: 27B has used = 2 of 3 and
  // passes, 27BC has 2 of 4 and is refused.
  const auto used = static_cast<std::size_t>(end - first);
  if (ec != std::errc() || used + 1 < text.size() || v < INT32_MIN || v > INT32_MAX)
    throw SchemaError("residue number \"" + text + "\" is not a number");
  r.number = static_cast<std::int32_t>(v);
  r.icode = used < text.size() ? text[used] : ' ';
}

ResidueRef Residue(const Value& v) {
  ResidueRef r;
  if (v.is_null()) return r;
  r.present = true;
  r.chain = Str(v, "chain");
  r.number = Whole(Field(v, "number"), "number");
  // Here number and insertion code are two members, while Side gets them in one string. A residue
  // without a code has a space in icode either way.
  const std::string icode = Str(v, "icode");
  r.icode = icode.empty() ? ' ' : icode[0];
  r.name = Str(v, "name");
  return r;
}

// One side of a per-residue row: absent when its chain is null.
ResidueRef Side(const Value& o, const char* chain, const char* number, const char* name) {
  ResidueRef r;
  if (Field(o, chain).is_null()) return r;
  r.present = true;
  r.chain = Str(o, chain);
  ParseNumber(Str(o, number), r);
  r.name = Str(o, name);
  return r;
}

std::string ModifiedOf(const Value& o, const char* name) { return Has(o, name) ? StrOrEmpty(o, name) : ""; }

ResidueRow ToResidue(const Value& c) {
  ResidueRow rr;
  rr.reference = Side(c, "ref_chain", "ref_number", "ref_name");
  rr.target = Side(c, "target_chain", "target_number", "target_name");
  rr.mutated = Bool(c, "mutated");
  // atoms doubles as a flag: null marks a column that is not an aligned pair, and the count is
  // read just for the others.
  const Value& atoms = Field(c, "atoms");
  rr.aligned = !atoms.is_null();
  if (rr.aligned) rr.atoms = Whole(atoms, "atoms");
  // Goes by the table in figures.h, so a figure added there is read without a change here. A
  // score's figure may be missing and becomes NaN; one with Needs::kFit must be there, if only as
  // null. A flag's true or false becomes 1 or 0, and its null goes to Num and becomes NaN.
  for (const ResidueFigure& f : kResidueFigures) {
    if (f.needs != Needs::kFit && !Has(c, f.name))
      rr.*f.row = kNaN;
    else if (f.flag && Field(c, f.name).is_boolean())
      rr.*f.row = Bool(c, f.name) ? 1.0 : 0.0;
    else
      rr.*f.row = Num(c, f.name, true);
  }
  if (Has(c, "status")) {
    // An unknown word is refused, while an entry without the key keeps the status that ResidueRow
    // starts with.
    const std::optional<ColumnStatus> column = ParseColumnStatus(Str(c, "status"));
    if (!column) throw SchemaError("\"status\" is not a column status");
    rr.status = *column;
  }
  rr.reference.modified = ModifiedOf(c, "ref_modified");
  rr.target.modified = ModifiedOf(c, "target_modified");
  return rr;
}

// The row of a result whose "residues" were read into residues as they
// came (o has an empty array in their place).
Row ToRow(const Value& o, std::vector<ResidueRow>&& residues) {
  Row r;
  r.target = Str(o, "target");
  r.model = Whole(Field(o, "model"), "model");
  const std::string status = Str(o, "status");
  if (status != "ok" && status != "error") throw SchemaError("\"status\" is neither \"ok\" nor \"error\"");
  r.ok = status == "ok";
  r.error = StrOrEmpty(o, "error");
  r.failure = OptionalStr(o, "failure");
  // The count doubles as the flag: when it is null, the figures in the block below are not read,
  // whatever the document holds for them.
  r.has_alignment = Count(o, "aligned", r.aligned);
  if (r.has_alignment) {
    const double identity = Num(o, "identity", true);
    // The document gives the share of identical pairs, so their number is won back by rounding:
    // 0.3333 of 3 pairs is 0.9999 and gives 1. A null identity is NaN, which llround cannot turn
    // into a number, so 0 is taken.
    r.identical = std::isfinite(identity)
                      ? static_cast<std::size_t>(std::llround(identity * static_cast<double>(r.aligned)))
                      : 0;
    Count(o, "target_residues", r.target_residues);
    Count(o, "reference_residues", r.reference_residues);
    r.chain_pairs = OptionalStr(o, "chain_pairs");
    r.unpaired_chains = OptionalStr(o, "unpaired_chains");
    CountIfThere(o, "insertions", r.insertions);
    CountIfThere(o, "deletions", r.deletions);
    CountIfThere(o, "n_term_missing", r.n_term_missing);
    CountIfThere(o, "c_term_missing", r.c_term_missing);
    CountIfThere(o, "unmodelled", r.unmodelled);
    r.unmodelled_list = Texts(o, "unmodelled_list");
    r.modification_list = Texts(o, "modification_list");
  }
  // As with aligned, null means there is no fit. The rmsd key is required either way and reads as
  // NaN when null.
  r.has_fit = Count(o, "fitted_atoms", r.fitted_atoms);
  r.rmsd = Num(o, "rmsd", true);
  // A score's keys are there when the run computed it.
  r.scores.lddt = Has(o, "lddt");
  // One key stands for its score, and that score's block below then demands the others: a result
  // with tm_score but no tm_score_target is refused.
  r.scores.tm = Has(o, "tm_score");
  r.scores.gdt = Has(o, "gdt_ts");
  r.scores.prune = Has(o, "pruned_rmsd");
  if (r.scores.prune) {
    r.pruned_rmsd = Num(o, "pruned_rmsd", true);
    r.rmsd_all = Num(o, "rmsd_all", true);
    Count(o, "pruned_pairs", r.pruned_pairs);
  }
  if (r.scores.lddt) {
    r.lddt = Num(o, "lddt", true);
    r.lddt_ca = Num(o, "lddt_ca", true);
  }
  if (r.scores.tm) {
    r.tm_score = Num(o, "tm_score", true);
    r.tm_score_target = Num(o, "tm_score_target", true);
  }
  if (r.scores.gdt) {
    r.gdt_ts = Num(o, "gdt_ts", true);
    r.gdt_ha = Num(o, "gdt_ha", true);
  }
  // Both keys must exist, but the motion is taken just for a row with a fit; without one r.motion
  // stays as Row made it.
  const Value& rot = Field(o, "rotation");
  const Value& tr = Field(o, "translation");
  if (r.has_fit && rot.is_array() && rot.size() == 3 && tr.is_array() && tr.size() == 3) {
    for (std::size_t i = 0; i < 3; ++i) {
      // operator[] does not check its index, so the length of each matrix row is looked at before
      // its entries.
      if (!rot[i].is_array() || rot[i].size() != 3)
        throw SchemaError("\"rotation\" is not three rows of three");
      for (std::size_t k = 0; k < 3; ++k) r.motion.R.m[i][k] = Num(rot[i][k], "rotation");
    }
    r.motion.t = {Num(tr[0], "translation"), Num(tr[1], "translation"), Num(tr[2], "translation")};
  }
  const Value& mutations = Field(o, "mutations");
  if (!mutations.is_array()) throw SchemaError("\"mutations\" is not an array");
  for (const Value& m : mutations) {
    MutationRow mr;
    mr.notation = Str(m, "notation");
    mr.reference = Residue(Field(m, "reference"));
    mr.target = Residue(Field(m, "target"));
    mr.local_rmsd = Num(m, "local_rmsd", true);
    mr.window_rmsd = Num(m, "window_rmsd", true);
    mr.window_shifted = Bool(m, "window_shifted");
    if (m.contains("window_pairs")) {
      std::size_t pairs = 0;
      Count(m, "window_pairs", pairs);
      // Capped before the cast, since a count above INT32_MAX does not fit the field.
      mr.window_pairs = static_cast<std::int32_t>(std::min<std::size_t>(pairs, INT32_MAX));
    }
    if (Has(m, "env_residues")) {
      // The key's presence brings in its companions: env_lddt must then be there, while env_above
      // may be missing. A null count leaves env_residues as MutationRow set it.
      std::size_t env = 0;
      if (Count(m, "env_residues", env))
        mr.env_residues = static_cast<std::int32_t>(std::min<std::size_t>(env, INT32_MAX));
      mr.env_lddt = Num(m, "env_lddt", true);
      mr.env_above = Texts(m, "env_above");
    }
    r.mutations.push_back(std::move(mr));
  }
  if (Has(o, "indels")) {
    const Value& indels = Field(o, "indels");
    if (!indels.is_array()) throw SchemaError("\"indels\" is not an array");
    for (const Value& in : indels) {
      IndelRow ir;
      ir.notation = Str(in, "notation");
      const std::optional<IndelKind> kind = ParseIndelKind(Str(in, "kind"));
      if (!kind) throw SchemaError("\"kind\" is not deletion, insertion, duplication or delins");
      ir.kind = *kind;
      ir.deleted = Int32(in, "deleted");
      ir.inserted = Int32(in, "inserted");
      r.indels.push_back(std::move(ir));
    }
  }
  // The entries themselves are already in residues; what is left to check is the kind. The reader
  // puts an empty array here once it has read one, and any other value stands as it was found.
  if (!Field(o, "residues").is_array()) throw SchemaError("\"residues\" is not an array");
  r.residues = std::move(residues);
  const Value& warnings = Field(o, "warnings");
  if (!warnings.is_array()) throw SchemaError("\"warnings\" is not an array");
  for (const Value& w : warnings) {
    if (!w.is_string()) throw SchemaError("a warning is not a string");
    r.warnings.push_back(w.text());
  }
  return r;
}

RunHead ToHead(const Value& doc) {
  // scores and prune may be missing and then keep the values RunHead starts with; the other
  // settings read here are required.
  RunHead h;
  h.reference = Str(doc, "reference");
  const Value& o = Field(doc, "options");
  h.fit = Str(o, "fit");
  h.models = Str(o, "models");
  h.window = Whole(Field(o, "window"), "window");
  h.exclude_mutated = Bool(o, "exclude_mutated");
  if (std::string s = OptionalStr(o, "scores"); !s.empty()) h.scores = std::move(s);
  if (Has(o, "prune")) h.prune = Num(o, "prune", true);
  return h;
}

// Reads a document or a stream of lines, handing on the head and rows.
class Reader {
 public:
  // The callbacks are kept by reference, so they have to live until Run returns.
  Reader(std::istream& in, const std::function<void(const RunHead&)>& on_head,
         const std::function<void(const Row&)>& on_row)
      : p_(in), on_head_(on_head), on_row_(on_row) {}

  // Reads everything; throws SchemaError, SyntaxError. lines tells, on
  // the way out, whether the input was read as JSON Lines.
  void Run(bool& lines) {
    lines = false;
    const int c = p_.next();
    if (c != '{') {
      // The value is read to its end before it is refused, so that broken JSON is told as a syntax
      // error with its place. Empty input fails in Read too.
      Value v;
      p_.Read(v, 0);
      throw SchemaError("the document is not an object");
    }
    Top top;
    ReadTop(top, true);
    if (top.document) {
      if (!top.results_array) throw SchemaError("missing \"results\"");
      if (!head_done_) {
        // ReadTop gives the head as soon as both members are there, so getting here usually means
        // one is missing, and Field throws with its name.
        Field(top.value, "reference");
        Field(top.value, "options");
        GiveHead(ToHead(top.value));
      }
      if (p_.next() >= 0) p_.Fail("text after the document");
      return;
    }
    // A lone object that is neither a row nor a head is a document
    // without its results.
    if (!top.row && p_.next() < 0 && !HasHead(top.value)) throw SchemaError("missing \"results\"");
    // Not a document: one object per line, the head first.
    lines = true;
    Line(top);
    while (p_.next() >= 0) {
      // The call to next has skipped the white space, so this is the line the object starts on.
      const std::size_t line = p_.line();
      if (p_.next() != '{') {
        Value v;
        try {
          p_.Read(v, 0);
        } catch (const DepthError& e) {
          throw SchemaError("line " + std::to_string(line) + ": " + e.what());
        }
        throw SchemaError("line " + std::to_string(line) + ": not an object");
      }
      Top next;
      ReadTop(next, false);
      Line(next);
    }
    if (!head_done_) GiveHead(RunHead{});
  }

 private:
  // A top-level object: a document's, or one line's.
  struct Top {
    Value value;
    std::vector<ResidueRow> residues;
    std::size_t line = 1;
    bool document = false;  // it holds "results"
    bool results_array = false;
    bool row = false;  // a row's own member came first
  };

  void GiveHead(const RunHead& head) {
    on_head_(head);
    head_done_ = true;
    // The waiting rows follow in the order they were read; from here on Give passes rows straight
    // through.
    for (const Row& r : waiting_) on_row_(r);
    waiting_.clear();
  }

  void Give(Row&& row) {
    // With the head first, one row at a time is held. With the results first, their rows pile up
    // in memory until the head is found.
    if (head_done_)
      on_row_(row);
    else
      waiting_.push_back(std::move(row));
  }

  // The place an error in a line is told with.
  static std::string LinePlace(const Top& t) { return "line " + std::to_string(t.line) + ": "; }

  void ReadTop(Top& t, bool first) {
    t.line = p_.line();
    p_.expect('{');
    t.value.reset(Value::Kind::kObject);
    std::string place;  // of a member of a document's head
    try {
      p_.Members([&](const std::string& name) {
        place = first && !t.row ? JsonString(name) + ": " : "";
        if (name == "target") t.row = true;
        Value& v = t.value.add(name);
        // The order of members decides: "results" makes the first object a document only if no
        // "target" or "residues" came before it.
        if (name == "results" && first && !t.row) {
          t.document = true;
          place.clear();
          if (p_.next() == '[') {
            t.results_array = true;
            ReadResults();
            v.reset(Value::Kind::kArray);
            return;
          }
        } else if (name == "residues") {
          t.row = true;
          // One container, the object itself, is around the array. On false nothing has been
          // consumed, and the value is read below as it is, for ToRow to refuse.
          if (ReadResidues(t.residues, 1)) {
            v.reset(Value::Kind::kArray);
            return;
          }
        }
        p_.Read(v, 1);
        // Tested after each member read here, so that the head goes out before the results that
        // follow it and those need not wait.
        if (first && !t.row && !head_done_ && HasHead(t.value)) GiveHead(ToHead(t.value));
      });
    } catch (const DepthError& e) {
      // This handler has to stand before the one for SchemaError, the base class, or it would not
      // be reached.
      if (!first || t.row) throw SchemaError(LinePlace(t) + e.what());
      throw SchemaError(place + e.what());
    } catch (const SchemaError& e) {
      if (!first || t.row) throw SchemaError(LinePlace(t) + e.what());
      throw;
    }
  }

  static bool HasHead(const Value& v) {
    return v.find("reference") != v.end() && v.find("options") != v.end();
  }

  // A line read: a row, or a head (the first one counts).
  void Line(Top& t) {
    try {
      if (t.value.find("target") != t.value.end()) {
        // The head callback has to run before a row, so a default head is given when the first
        // line is already a row. A head on a later line is then checked but not passed on.
        if (!head_done_) GiveHead(RunHead{});
        on_row_(ToRow(t.value, std::move(t.residues)));
        return;
      }
      // Converted even when a head was given before, so that a malformed one is still refused.
      const RunHead head = ToHead(t.value);
      if (!head_done_) GiveHead(head);
    } catch (const SchemaError& e) {
      throw SchemaError(LinePlace(t) + e.what());
    }
  }

  // A document's results, as its '[' comes next.
  void ReadResults() {
    p_.expect('[');
    std::size_t index = 0;
    p_.Elements([&] {
      // Caught per result to put its number in front, counted from 1. A DepthError is caught here
      // too and goes on as a plain SchemaError, so ReadTop adds no member name to it.
      try {
        Value& o = result_;
        std::vector<ResidueRow> residues;
        if (p_.next() != '{') {
          p_.Read(o, 2);
          Field(o, "target");  // not an object
        }
        Parser::CheckDepth(2);
        p_.expect('{');
        o.reset(Value::Kind::kObject);
        p_.Members([&](const std::string& name) {
          Value& v = o.add(name);
          // Three containers are around the array: the document, its results and this result.
          if (name == "residues" && ReadResidues(residues, 3)) {
            v.reset(Value::Kind::kArray);
            return;
          }
          p_.Read(v, 3);
        });
        Give(ToRow(o, std::move(residues)));
      } catch (const SchemaError& e) {
        throw SchemaError("result " + std::to_string(index + 1) + ": " + e.what());
      }
      ++index;
    });
  }

  // A result's per-residue entries, each made a row as it is read, when
  // an array comes next (depth: the containers around it); false, with
  // nothing read, for anything else.
  bool ReadResidues(std::vector<ResidueRow>& out, int depth) {
    if (p_.next() != '[') return false;
    Parser::CheckDepth(depth);
    p_.expect('[');
    p_.Elements([&] {
      // entry_ is apart from result_, which is half filled while its residues are read. Turning
      // each entry into a ResidueRow at once keeps a single parsed entry in memory instead of the
      // whole list.
      p_.Read(entry_, depth + 1);
      out.push_back(ToResidue(entry_));
    });
    return true;
  }

  Parser p_;
  const std::function<void(const RunHead&)>& on_head_;
  const std::function<void(const Row&)>& on_row_;
  bool head_done_ = false;
  // Results reached before the head (a document whose keys were
  // reordered) wait for it.
  std::vector<Row> waiting_;
  Value result_, entry_;  // kept for their storage
};

}  // namespace

io::Status ReadJson(const std::string& path, const std::function<void(const RunHead&)>& on_head,
                    const std::function<void(const Row&)>& on_row) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Saved at once, since building the message may change errno.
    const int err = errno;
    return io::Failed("cannot open " + path + ": " + std::strerror(err), err);
  }
  bool lines = false;
  try {
    // Run sets lines, and the handler below picks its wording by it. Exceptions of other types,
    // such as those a callback throws, pass through to the caller.
    Reader(in, on_head, on_row).Run(lines);
  } catch (const SchemaError& e) {
    return io::Failed(path +
                      (lines ? ": not quorel-batch JSON Lines: " : ": not a quorel-batch JSON document: ") +
                      e.what());
  } catch (const SyntaxError& e) {
    return io::Failed(path + ": " + e.what());
  }
  return {};
}

}  // namespace quorel::results
