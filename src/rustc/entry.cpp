// include-doctest - the C entry the Rust glue calls for each expansion

#include <new>  // std::bad_alloc
#include "include_doctest/detail/str.hpp"

#include "fault.hpp"
#include "idt1_host.h"
#include "include_doctest/macro.hpp"
#include "rustc_host.hpp"

namespace {

using include_doctest::rustc::RustcHost;

// The last resort, for when even the message cannot be allocated.
constexpr include_doctest::detail::Str out_of_memory =
    "internal error in include_doctest: out of memory";

idt1_status send(idt1_sink sink, void* ctx,
                 include_doctest::detail::Str message) noexcept {
  if (sink != nullptr) (void)sink(ctx, message.data(), message.size());
  return IDT1_ERROR;
}

// Thrown in test builds when the fault switch asks for an exception.
struct InjectedException {};

}  // namespace

extern "C" idt1_status idt1_expand(const idt1_host_table* table, idt1_handle input,
                                   idt1_handle* output, idt1_sink message,
                                   void* message_ctx) noexcept {
  if (output == nullptr) return IDT1_ERROR;
  *output = 0;
  try {
    if (table == nullptr || table->size != sizeof(idt1_host_table) ||
        table->version != IDT1_VERSION) {
      return send(message, message_ctx,
                  include_doctest::internal_error_message(
                      "the Rust glue and the C++ engine disagree on the host table"));
    }
    include_doctest::rustc::FaultSwitch faults(*table);
    RustcHost host(faults.table());
    const char* problem = nullptr;
    try {
      if (faults.throw_requested()) throw InjectedException{};
      RustcHost::TokenStream out =
          include_doctest::include_doctest(host, RustcHost::TokenStream(input));
      if (host.failure() == nullptr) {
        *output = out.release();
        return IDT1_OK;
      }
      problem = faults.failure() != nullptr ? faults.failure() : host.failure();
    } catch (const std::bad_alloc&) {
      problem = "out of memory";
    } catch (const InjectedException&) {
      problem = "injected exception";
    } catch (...) {
      problem = "unknown exception";
    }

    // Report through the table like any other error; only if that fails
    // too does the glue get the bare text.
    const include_doctest::detail::String text =
        include_doctest::internal_error_message(problem);
    host.clear_failure();
    const include_doctest::Span site = host.call_site();
    RustcHost::TokenStream report = include_doctest::tokenmanip::compile_error(
        host, include_doctest::Error::new_static(text, site));
    if (host.failure() == nullptr) {
      *output = report.release();
      return IDT1_OK;
    }
    return send(message, message_ctx, text);
  } catch (...) {
    return send(message, message_ctx, out_of_memory);
  }
}
