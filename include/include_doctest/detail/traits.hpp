// include-doctest - move, the few type traits and the one concept the engine
// uses, without the standard headers that define them
#pragma once

// <utility>, <type_traits> and <concepts> cost a translation unit more to
// parse than the engine's own code that needs them, and what the crate's
// build script compiles pays that on every user's cold build. Each trait
// means exactly what its standard namesake does; those the compilers have
// built in (g++ 11+, clang and MSVC all do) use the built-in.

namespace include_doctest::detail {

template <class T>
struct RemoveReference {
  using type = T;
};
template <class T>
struct RemoveReference<T&> {
  using type = T;
};
template <class T>
struct RemoveReference<T&&> {
  using type = T;
};

template <class T>
struct RemoveCv {
  using type = T;
};
template <class T>
struct RemoveCv<const T> {
  using type = T;
};
template <class T>
struct RemoveCv<volatile T> {
  using type = T;
};
template <class T>
struct RemoveCv<const volatile T> {
  using type = T;
};

template <class T>
using remove_reference_t = typename RemoveReference<T>::type;
template <class T>
using remove_cvref_t = typename RemoveCv<remove_reference_t<T>>::type;

/// std::move.
template <class T>
[[nodiscard]] constexpr remove_reference_t<T>&& move(T&& t) noexcept {
  return static_cast<remove_reference_t<T>&&>(t);
}

/// std::declval: only for unevaluated operands, so never defined.
template <class T>
T&& declval() noexcept;

template <class T, class U>
inline constexpr bool is_same_v = false;
template <class T>
inline constexpr bool is_same_v<T, T> = true;

/// std::same_as, symmetric as the standard one is, so that either order
/// subsumes the other.
template <class T, class U>
concept same_as = is_same_v<T, U> && is_same_v<U, T>;

template <class To>
void take_implicitly(To) noexcept;

/// std::is_convertible_v for the object and reference types the engine
/// asks about: whether a `From` expression initialises a `To` parameter.
template <class From, class To>
inline constexpr bool is_convertible_v = requires {
  detail::take_implicitly<To>(detail::declval<From>());
};

template <class T>
inline constexpr bool is_trivially_copyable_v = __is_trivially_copyable(T);
template <class T, class... Args>
inline constexpr bool is_constructible_v = __is_constructible(T, Args...);
template <class T>
inline constexpr bool is_copy_constructible_v = __is_constructible(T, const T&);
template <class T>
inline constexpr bool is_nothrow_move_constructible_v = __is_nothrow_constructible(T,
                                                                                   T&&);

/// std::is_constant_evaluated.
[[nodiscard]] constexpr bool is_constant_evaluated() noexcept {
  return __builtin_is_constant_evaluated();
}

}  // namespace include_doctest::detail
