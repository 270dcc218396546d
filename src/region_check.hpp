// include-doctest - the structure check of a file's regions, which only a
// doctest that names a region runs
#pragma once

#include "include_doctest/detail/str.hpp"
#include "include_doctest/error.hpp"
#include "regions.hpp"

namespace include_doctest::detail {

/// The lines of region `wanted` in `text` (the file less its byte-order
/// mark), once the file's regions are found sound: they nest and do not
/// overlap, a name is opened once, each is closed, and each closing names
/// the innermost open one if it names any. The first fault in file order,
/// or a missing region, is an error at `span` naming the file as `shown`.
/// (In src/regions.cpp: rarely run, so compiled once.)
[[nodiscard]] Result<RegionRange> find_region(Str text, Str wanted, Str shown, Span span);

}  // namespace include_doctest::detail
