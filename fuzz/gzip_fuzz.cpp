// Fuzz target: gzip input and output. The input is both a gzip stream and
// a payload. Invariants: Gunzip of the bytes throws nothing but a
// quorel::Error with a message, or gives data that compress and inflate
// back to themselves; Gzip then Gunzip of the bytes is the identity, also
// for two members in a row and with zero padding after them; every strict
// prefix of a member is refused; a limit one byte below the size refuses
// the data and the size itself passes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "formats/input.h"
#include "fuzz_support.h"

namespace {

// Gunzip, or the message of the Error it throws ("" on success).
std::string TryGunzip(std::string_view data, std::string& out, std::uint64_t limit) {
  quorel::InputOptions options;
  options.max_inflated_bytes = limit;
  try {
    out = quorel::Gunzip(data, "t.gz", options);
  } catch (const quorel::Error& e) {
    const std::string what = e.what();
    FUZZ_CHECK(!what.empty());
    return what;
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 24;  // within the fuzzer's memory

  std::string inflated;
  if (TryGunzip(bytes, inflated, kLimit).empty()) {
    FUZZ_CHECK(inflated.size() <= kLimit);
    std::string again;
    FUZZ_CHECK(TryGunzip(quorel::Gzip(inflated), again, kLimit).empty());
    FUZZ_CHECK(again == inflated);
  }

  const std::string member = quorel::Gzip(bytes);
  FUZZ_CHECK(quorel::IsGzip(member));
  std::string back;
  FUZZ_CHECK(TryGunzip(member, back, kLimit).empty());
  FUZZ_CHECK(back == bytes);

  // Two members and zero padding: one text.
  const std::string head(bytes.substr(0, bytes.size() / 2));
  const std::string tail(bytes.substr(bytes.size() / 2));
  FUZZ_CHECK(
      TryGunzip(quorel::Gzip(head) + quorel::Gzip(tail) + std::string(size % 7, '\0'), back, kLimit).empty());
  FUZZ_CHECK(back == bytes);

  // A cut anywhere before the member's end.
  const std::size_t cut = size == 0 ? 0 : data[0] % member.size();
  FUZZ_CHECK(!TryGunzip(std::string_view(member).substr(0, cut), back, kLimit).empty());
  FUZZ_CHECK(!TryGunzip(std::string_view(member).substr(0, member.size() - 1), back, kLimit).empty());

  if (size > 0) {
    FUZZ_CHECK(!TryGunzip(member, back, size - 1).empty());
    FUZZ_CHECK(TryGunzip(member, back, size).empty());
    FUZZ_CHECK(back == bytes);
  }
  return 0;
}
