// include-doctest - trailing zeros, byte order and the few SSE2 steps the
// scans use, without <bit> or the intrinsics headers
#pragma once

#include <cstdint>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>  // _BitScanForward, _BitScanForward64
#endif

// The per-line functions run twice for every line of a file: inlined, their
// small results stay in registers instead of passing through the stack. At
// -O0, where the crate builds the engine by default, forcing it only
// lengthens the compile.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__OPTIMIZE__)
#define INCLUDE_DOCTEST_PER_LINE [[gnu::always_inline]] inline
#else
#define INCLUDE_DOCTEST_PER_LINE inline
#endif

// The full rules' step, which few lines take: kept a call, out of the
// per-line loops, whose registers it would otherwise share.
#if defined(__GNUC__) || defined(__clang__)
#define INCLUDE_DOCTEST_RARE [[gnu::noinline]]
#else
#define INCLUDE_DOCTEST_RARE
#endif

namespace include_doctest::detail {

/// std::countr_zero for 32- and 64-bit unsigned values: the index of the
/// lowest set bit, or the width for zero.
template <class U>
[[nodiscard]] inline int countr_zero(U x) noexcept {
  static_assert(static_cast<U>(-1) > U{0} && (sizeof(U) == 4 || sizeof(U) == 8));
  constexpr int width = static_cast<int>(8 * sizeof(U));
  if (x == 0) return width;
#if defined(__GNUC__) || defined(__clang__)
  if constexpr (sizeof(U) == sizeof(unsigned)) {
    return __builtin_ctz(static_cast<unsigned>(x));
  } else {
    return __builtin_ctzll(x);
  }
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_ARM64))
  unsigned long index = 0;
  if constexpr (sizeof(U) == 4) {
    _BitScanForward(&index, static_cast<unsigned long>(x));
  } else {
    _BitScanForward64(&index, static_cast<unsigned __int64>(x));
  }
  return static_cast<int>(index);
#else
  int n = 0;
  while ((x & 1U) == 0) {
    x >>= 1;
    ++n;
  }
  return n;
#endif
}

/// Whether the target stores the least significant byte first, as
/// std::endian::native == std::endian::little says. False where that is
/// not known, so that a word-at-a-time step is only taken where its byte
/// order is certain.
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
inline constexpr bool little_endian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
#elif defined(_MSC_VER)
inline constexpr bool little_endian = true;  // every Windows target
#else
inline constexpr bool little_endian = false;
#endif

}  // namespace include_doctest::detail

// SSE2 is part of every x86-64 target. g++ and clang reach it through
// their vector extensions and builtins, the very ones their intrinsics
// header wraps, at a fraction of that header's parse time. Elsewhere
// (MSVC defines no __SSE2__) the scans take their portable steps.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define INCLUDE_DOCTEST_SSE2 1

namespace include_doctest::detail::sse2 {

// The intrinsics header's own element types: pmovmskb takes char lanes.
typedef char Bytes __attribute__((vector_size(16)));
typedef char UnalignedBytes __attribute__((vector_size(16), aligned(1), may_alias));
typedef std::uint64_t Words __attribute__((vector_size(16)));
typedef std::uint64_t UnalignedWords
    __attribute__((vector_size(16), aligned(1), may_alias));

/// The 16 bytes at p, which need no alignment.
[[nodiscard]] inline Bytes load(const char* p) noexcept {
  return *reinterpret_cast<const UnalignedBytes*>(p);
}
/// Bit i set where byte i has its high bit set (is not ASCII).
[[nodiscard]] inline unsigned high_bits(Bytes v) noexcept {
  return static_cast<unsigned>(__builtin_ia32_pmovmskb128(v));
}
/// Bit i set where byte i is `c`.
[[nodiscard]] inline unsigned equal_bits(Bytes v, char c) noexcept {
  const Bytes all_c = {c, c, c, c, c, c, c, c, c, c, c, c, c, c, c, c};
  return high_bits(reinterpret_cast<Bytes>(v == all_c));
}

/// Two 64-bit lanes from or to 16 bytes at p, which need no alignment.
[[nodiscard]] inline Words load_words(const void* p) noexcept {
  return *static_cast<const UnalignedWords*>(p);
}
inline void store_words(void* p, Words w) noexcept {
  *static_cast<UnalignedWords*>(p) = w;
}

}  // namespace include_doctest::detail::sse2

#endif
