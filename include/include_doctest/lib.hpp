// include-doctest - the engine for C++ programs: the macro's entry, and the
// file expansion with std::string results
#pragma once

#include <new>  // std::bad_alloc
#include <string>
#include <string_view>

#include "include_doctest/error.hpp"
#include "include_doctest/macro.hpp"

namespace include_doctest {

/// Reads, classifies and renders the file at `path`: the doctest text, or
/// an error whose message names the file as `shown`, reported at `span`;
/// with a region named, the doctest that shows it.
[[nodiscard]] inline Result<std::string> expand_file(std::string_view path,
                                                     std::string_view shown, Span span,
                                                     RegionName region = {}) {
  std::string text;
  const TextTarget target{&text, [](void* ctx, std::size_t size) noexcept -> char* {
                            try {
                              auto* s = static_cast<std::string*>(ctx);
                              s->resize(size);
                              return s->data();
                            } catch (const std::bad_alloc&) {
                              return nullptr;
                            }
                          }};
  Result<std::size_t> size = expand_file_into(path, shown, span, target, region);
  if (!size) return std::move(size).error();
  return text;
}

/// `path` joined to `base`, as the macro joins it to CARGO_MANIFEST_DIR.
[[nodiscard]] inline std::string join_path(std::string_view base, std::string_view path) {
  return std::string(join_paths(base, path).view());
}

}  // namespace include_doctest
