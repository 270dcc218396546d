// include-doctest - large-allocation advice
#pragma once

#include <cstddef>

namespace include_doctest::detail {

/// Asks the system to back the whole 2 MiB pages inside [p, p + n) with huge
/// pages, which cuts the page faults of filling a large buffer by a factor
/// of hundreds. Only advice: it does nothing for small ranges, or where the
/// system has no such facility.
void advise_huge_pages(void* p, std::size_t n) noexcept;

}  // namespace include_doctest::detail
