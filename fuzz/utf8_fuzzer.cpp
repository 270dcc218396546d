// include-doctest fuzzing - the UTF-8 validator and lossy decoder against a
// second, deliberately simple decoder, and the whitespace trimming built on
// them

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "include_doctest/utf8.hpp"
#include "reference.hpp"
#include "whitespace.hpp"

namespace idt = include_doctest;
namespace ref = include_doctest::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  const bool valid = ref::reference_utf8(s);
  if (idt::is_valid_utf8(s) != valid)
    ref::fail(valid ? "valid UTF-8 refused" : "invalid UTF-8 accepted", s);

  const std::string lossy = idt::to_utf8_lossy(s);
  if (!ref::reference_utf8(lossy)) ref::fail("lossy output is not UTF-8", lossy);
  if (valid && lossy != s) ref::fail("lossy output changed valid text", lossy);

  if (valid) {
    if (idt::detail::trim_start(s) != ref::reference_trim_start(s))
      ref::fail("trim_start", s);
    if (idt::detail::trim_end(s) != ref::reference_trim_end(s)) ref::fail("trim_end", s);
  }
  return 0;
}
