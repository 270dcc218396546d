// include-doctest - the test-only fault switch around the glue's table

#include "fault.hpp"

#ifdef INCLUDE_DOCTEST_FAULT_INJECTION
#include <cstddef>
#include <cstdint>
#include <cstdlib>  // std::getenv
#include <cstring>  // std::strcmp
#endif

namespace include_doctest::rustc {

#ifdef INCLUDE_DOCTEST_FAULT_INJECTION

// Each operation reaches the glue through its own table and context.
struct FaultOperations {
  static FaultSwitch& of(void* ctx) noexcept { return *static_cast<FaultSwitch*>(ctx); }
  static const idt1_host_table& glue(void* ctx) noexcept { return of(ctx).glue_; }

  static idt1_status fail_all(FaultSwitch& f) noexcept {
    f.failure_ = "injected failure of the host table";
    return IDT1_ERROR;
  }

// The operations with no fault of their own pass through to the glue, or
// fail with the rest of the table.
#define INCLUDE_DOCTEST_FORWARD(name, params, ...)                 \
  static idt1_status name params noexcept {                        \
    FaultSwitch& f = of(ctx);                                      \
    if (f.fault_ == FaultSwitch::Fault::table) return fail_all(f); \
    return glue(ctx).name(glue(ctx).ctx, __VA_ARGS__);             \
  }
  INCLUDE_DOCTEST_FORWARD(tree_span, (void* ctx, idt1_handle t, idt1_handle* s), t, s)
  INCLUDE_DOCTEST_FORWARD(tree_text, (void* ctx, idt1_handle t, idt1_sink k, void* c), t,
                          k, c)
  INCLUDE_DOCTEST_FORWARD(as_literal, (void* ctx, idt1_handle t, idt1_handle* l), t, l)
  INCLUDE_DOCTEST_FORWARD(literal_span, (void* ctx, idt1_handle l, idt1_handle* s), l, s)
  INCLUDE_DOCTEST_FORWARD(literal_text, (void* ctx, idt1_handle l, idt1_sink k, void* c),
                          l, k, c)
  INCLUDE_DOCTEST_FORWARD(call_site, (void* ctx, idt1_handle* s), s)
  INCLUDE_DOCTEST_FORWARD(string_literal,
                          (void* ctx, const char* p, std::size_t n, idt1_handle* l), p, n,
                          l)
  INCLUDE_DOCTEST_FORWARD(punct,
                          (void* ctx, std::uint32_t ch, std::uint32_t sp, idt1_handle* t),
                          ch, sp, t)
  INCLUDE_DOCTEST_FORWARD(group,
                          (void* ctx, std::uint32_t d, idt1_handle s, idt1_handle* t), d,
                          s, t)
  INCLUDE_DOCTEST_FORWARD(set_span, (void* ctx, idt1_handle t, idt1_handle s), t, s)
  INCLUDE_DOCTEST_FORWARD(new_stream, (void* ctx, idt1_handle* s), s)
  INCLUDE_DOCTEST_FORWARD(push, (void* ctx, idt1_handle s, idt1_handle t), s, t)
  INCLUDE_DOCTEST_FORWARD(track_path, (void* ctx, const char* p, std::size_t n), p, n)
#if IDT1_VERSION >= 2
  INCLUDE_DOCTEST_FORWARD(group_delimiter, (void* ctx, idt1_handle t, std::uint32_t* d),
                          t, d)
  INCLUDE_DOCTEST_FORWARD(group_stream, (void* ctx, idt1_handle t, idt1_handle* s), t, s)
  INCLUDE_DOCTEST_FORWARD(tree_count, (void* ctx, idt1_handle s, std::uint32_t* n), s, n)
  INCLUDE_DOCTEST_FORWARD(env_var,
                          (void* ctx, const char* p, std::size_t n,
                           std::uint32_t* present, idt1_sink k, void* c),
                          p, n, present, k, c)
#endif

  static idt1_status first_tree(void* ctx, idt1_handle stream,
                                idt1_handle* tree) noexcept {
    FaultSwitch& f = of(ctx);
    if (f.fault_ == FaultSwitch::Fault::table) return fail_all(f);
    if (f.fault_ == FaultSwitch::Fault::panic) {
      // A name the compiler refuses: proc_macro panics inside the glue,
      // which must come back as a failed call.
      constexpr char bad[] = "not an identifier";
      idt1_handle span = 0;
      idt1_handle ident = 0;
      if (glue(ctx).call_site(glue(ctx).ctx, &span) == IDT1_OK &&
          glue(ctx).ident(glue(ctx).ctx, bad, sizeof bad - 1, span, &ident) != IDT1_OK) {
        f.failure_ = "the host operation ident failed";
        return IDT1_ERROR;
      }
    }
    return glue(ctx).first_tree(glue(ctx).ctx, stream, tree);
  }

  static idt1_status kind(void* ctx, idt1_handle tree, std::uint32_t* k) noexcept {
    FaultSwitch& f = of(ctx);
    if (f.fault_ == FaultSwitch::Fault::table) return fail_all(f);
    // Handle 0 names nothing: the glue must refuse it.
    if (f.fault_ == FaultSwitch::Fault::zero) tree = 0;
    return glue(ctx).kind(glue(ctx).ctx, tree, k);
  }

  INCLUDE_DOCTEST_FORWARD(ident,
                          (void* ctx, const char* p, std::size_t n, idt1_handle span,
                           idt1_handle* t),
                          p, n, span, t)

  static idt1_status literal_tree(void* ctx, idt1_handle literal,
                                  idt1_handle* tree) noexcept {
    FaultSwitch& f = of(ctx);
    if (f.fault_ == FaultSwitch::Fault::table) return fail_all(f);
    const idt1_status first = glue(ctx).literal_tree(glue(ctx).ctx, literal, tree);
    if (f.fault_ != FaultSwitch::Fault::stale || first != IDT1_OK) return first;
    // literal_tree consumed the literal: using it again must fail.
    const idt1_status again = glue(ctx).literal_tree(glue(ctx).ctx, literal, tree);
    if (again == IDT1_OK) return again;
    f.failure_ = "the host operation literal_tree failed on a consumed handle";
    return again;
  }
#undef INCLUDE_DOCTEST_FORWARD
};

#endif

FaultSwitch::FaultSwitch(const idt1_host_table& glue) noexcept : glue_(glue) {
#ifdef INCLUDE_DOCTEST_FAULT_INJECTION
  const char* f = std::getenv("INCLUDE_DOCTEST_FAULT");
  if (f == nullptr) return;
  if (std::strcmp(f, "throw") == 0) fault_ = Fault::throw_;
  if (std::strcmp(f, "panic") == 0) fault_ = Fault::panic;
  if (std::strcmp(f, "table") == 0) fault_ = Fault::table;
  if (std::strcmp(f, "zero") == 0) fault_ = Fault::zero;
  if (std::strcmp(f, "stale") == 0) fault_ = Fault::stale;
  if (fault_ == Fault::none || fault_ == Fault::throw_) return;
  using Ops = FaultOperations;
  wrapped_ = glue;
  wrapped_.ctx = this;
  wrapped_.first_tree = Ops::first_tree;
  wrapped_.kind = Ops::kind;
  wrapped_.tree_span = Ops::tree_span;
  wrapped_.tree_text = Ops::tree_text;
  wrapped_.as_literal = Ops::as_literal;
  wrapped_.literal_span = Ops::literal_span;
  wrapped_.literal_text = Ops::literal_text;
  wrapped_.call_site = Ops::call_site;
  wrapped_.string_literal = Ops::string_literal;
  wrapped_.literal_tree = Ops::literal_tree;
  wrapped_.ident = Ops::ident;
  wrapped_.punct = Ops::punct;
  wrapped_.group = Ops::group;
  wrapped_.set_span = Ops::set_span;
  wrapped_.new_stream = Ops::new_stream;
  wrapped_.push = Ops::push;
  wrapped_.track_path = Ops::track_path;
#if IDT1_VERSION >= 2
  wrapped_.group_delimiter = Ops::group_delimiter;
  wrapped_.group_stream = Ops::group_stream;
  wrapped_.tree_count = Ops::tree_count;
  wrapped_.env_var = Ops::env_var;
#endif
  // Each operation of the glue's table is wrapped: none may be left to
  // receive this switch as the glue's context.
  static_assert(sizeof(idt1_host_table) ==
                8 + (IDT1_VERSION >= 2 ? 22 : 18) * sizeof(void*));
#endif
}

const idt1_host_table& FaultSwitch::table() const noexcept {
#ifdef INCLUDE_DOCTEST_FAULT_INJECTION
  if (wrapped_.ctx == this) return wrapped_;
#endif
  return glue_;
}

}  // namespace include_doctest::rustc
