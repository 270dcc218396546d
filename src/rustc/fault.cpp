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

// The wrapped operations reach the glue through its own table and context.
struct FaultOperations {
  using Fault = FaultSwitch::Fault;

  static FaultSwitch& of(void* ctx) noexcept { return *static_cast<FaultSwitch*>(ctx); }
  static const idt1_host_table& glue(void* ctx) noexcept { return of(ctx).glue_; }

  static idt1_status fail_all(FaultSwitch& f) noexcept {
    f.failure_ = "injected failure of the host table";
    return IDT1_ERROR;
  }

  // An operation with no fault of its own: passes through to the glue, or
  // fails with the rest of the table.
  template <auto Field>
  struct Forward;
  template <class... Params, idt1_status (*idt1_host_table::*Field)(void*, Params...)>
  struct Forward<Field> {
    static idt1_status call(void* ctx, Params... params) noexcept {
      FaultSwitch& f = of(ctx);
      if (f.fault_ == Fault::table) return fail_all(f);
      return (glue(ctx).*Field)(glue(ctx).ctx, params...);
    }
  };

  static idt1_status first_tree(void* ctx, idt1_handle stream,
                                idt1_handle* tree) noexcept {
    FaultSwitch& f = of(ctx);
    if (f.fault_ == Fault::panic) {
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
    return Forward<&idt1_host_table::first_tree>::call(ctx, stream, tree);
  }

  static idt1_status kind(void* ctx, idt1_handle tree, std::uint32_t* k) noexcept {
    // Handle 0 names nothing: the glue must refuse it.
    if (of(ctx).fault_ == Fault::zero) tree = 0;
    return Forward<&idt1_host_table::kind>::call(ctx, tree, k);
  }

  static idt1_status literal_tree(void* ctx, idt1_handle literal,
                                  idt1_handle* tree) noexcept {
    FaultSwitch& f = of(ctx);
    const idt1_status first =
        Forward<&idt1_host_table::literal_tree>::call(ctx, literal, tree);
    if (f.fault_ != Fault::stale || first != IDT1_OK) return first;
    // literal_tree consumed the literal: using it again must fail.
    const idt1_status again = glue(ctx).literal_tree(glue(ctx).ctx, literal, tree);
    if (again != IDT1_OK)
      f.failure_ = "the host operation literal_tree failed on a consumed handle";
    return again;
  }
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
  wrapped_ = glue;
  wrapped_.ctx = this;
  // Every slot wraps the glue's, from the list that lays out the table, so
  // that none can receive this switch as the glue's context.
#define INCLUDE_DOCTEST_WRAP(name, return_type, params) \
  wrapped_.name = FaultOperations::Forward<&idt1_host_table::name>::call;
  IDT1_HOST_OPERATIONS(INCLUDE_DOCTEST_WRAP)
#undef INCLUDE_DOCTEST_WRAP
  wrapped_.first_tree = FaultOperations::first_tree;
  wrapped_.kind = FaultOperations::kind;
  wrapped_.literal_tree = FaultOperations::literal_tree;
#endif
}

const idt1_host_table& FaultSwitch::table() const noexcept {
#ifdef INCLUDE_DOCTEST_FAULT_INJECTION
  if (wrapped_.ctx == this) return wrapped_;
#endif
  return glue_;
}

}  // namespace include_doctest::rustc
