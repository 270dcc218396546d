// include-doctest - the test-only fault switch around the glue's table
#pragma once

#include "idt1_host.h"

namespace include_doctest::rustc {

/// In builds with INCLUDE_DOCTEST_FAULT_INJECTION, INCLUDE_DOCTEST_FAULT
/// picks a fault at expansion time: "throw" makes the engine throw, "panic"
/// makes a glue callback panic, "table" makes every
/// callback fail (reporting included), "zero" and "stale" hand the glue
/// handle 0 and a handle it has already consumed. The faults live in a copy
/// of the table whose operations wrap the glue's, so the host itself has no
/// test paths. In other builds this is the glue's table, untouched.
class FaultSwitch {
 public:
  explicit FaultSwitch(const idt1_host_table& glue) noexcept;
  FaultSwitch(const FaultSwitch&) = delete;
  FaultSwitch& operator=(const FaultSwitch&) = delete;

  /// The table for the host to call.
  [[nodiscard]] const idt1_host_table& table() const noexcept;
  /// Whether the engine is to throw.
  [[nodiscard]] bool throw_requested() const noexcept { return fault_ == Fault::throw_; }
  /// What an injected fault is to be reported as, in place of the name of
  /// the operation that failed; null when no fault says so.
  [[nodiscard]] const char* failure() const noexcept { return failure_; }

 private:
  enum class Fault { none, throw_, panic, table, zero, stale };

#ifdef INCLUDE_DOCTEST_FAULT_INJECTION
  friend struct FaultOperations;
  idt1_host_table wrapped_{};
#endif
  const idt1_host_table& glue_;
  Fault fault_ = Fault::none;
  const char* failure_ = nullptr;
};

}  // namespace include_doctest::rustc
