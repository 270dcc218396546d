// include-doctest - the macro's file work and path rules, which no token touches
#pragma once

#include <cstddef>
#include "include_doctest/detail/str.hpp"

#include "include_doctest/detail/string.hpp"
#include "include_doctest/error.hpp"

namespace include_doctest {

/// Where the doctest text goes: `allocate` is called at most once, with the
/// text's exact size (never 0), and returns room for it, or null when there
/// is no memory for it.
struct TextTarget {
  void* ctx = nullptr;
  char* (*allocate)(void* ctx, std::size_t size) noexcept = nullptr;
};

/// The part of the file a doctest shows: with `named` false, the whole
/// file; else the region `name` (a view valid for the call), whose errors
/// are reported at `span`.
struct RegionName {
  bool named = false;
  Str name;
  Span span;
};

/// Reads, classifies and renders the file at `path` into `target`, the
/// whole job apart from tokens; returns the text's size. Messages name the
/// file as `shown` and report at `span`.
[[nodiscard]] Result<std::size_t> expand_file_into(Str path, Str shown, Span span,
                                                   TextTarget target,
                                                   RegionName region = {});

/// Whether `path` is absolute by the rules of the platform the engine runs
/// on; such a path is used as it is and never consults the environment.
[[nodiscard]] bool is_absolute_path(Str path) noexcept;

/// `path` joined to `base`: an absolute path replaces the base; a relative
/// one follows it after a separator that is added only when the base is
/// non-empty and does not already end in one.
[[nodiscard]] String join_paths(Str base, Str path);

/// Whether `path` can be declared to the build tool as a dependency: a path
/// with a NUL byte names no file, and the compiler takes only UTF-8 paths.
[[nodiscard]] bool is_trackable_path(Str path) noexcept;

}  // namespace include_doctest
