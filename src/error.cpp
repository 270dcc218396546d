// include-doctest - the messages more than one layer builds

#include "include_doctest/error.hpp"

#include "include_doctest/detail/messages.hpp"
#include "platform/platform.hpp"
#include "utf8_decode.hpp"

namespace include_doctest {

// Each message is built by appending to one String: a fixed piece from the messages header, then
// the varying text. os_error_text writes the minus sign itself because append_decimal takes only
// unsigned values; the error number is the one part that needs digits.
detail::String os_error_text(int errnum) {
  char buf[128] = {};
  const std::size_t n = detail::platform::describe_error(errnum, buf, sizeof buf);
  detail::String text = detail::to_utf8_lossy(detail::Str(buf, n));
  text += detail::messages::os_error;
  if (errnum < 0) text += '-';
  // Negated as unsigned, so that INT_MIN has a magnitude too.
  append_decimal(text, errnum < 0 ? 0u - static_cast<unsigned>(errnum)
                                  : static_cast<unsigned>(errnum));
  text += ')';
  return text;
}

void append_decimal(detail::String& m, std::uint64_t n) {
  // A 64-bit value has at most 20 digits, so 24 bytes suffice. They fill from the end: 305 stores
  // 5, 0, 3 backwards, and zero still yields one digit.
  char digits[24];
  std::size_t d = sizeof digits;
  do {
    digits[--d] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  m += detail::Str(digits + d, sizeof digits - d);
}

detail::String io_error_message(detail::Str shown, detail::Str what, detail::Str cause) {
  detail::String m;
  m.reserve(18 + shown.size() + what.size() + cause.size());
  m += detail::messages::io_error;
  m += shown;
  m += ") ";
  m += what;
  m += ": ";
  m += cause;
  return m;
}

detail::String internal_error_message(detail::Str what) {
  detail::String m(detail::messages::internal_error);
  m += what;
  return m;
}

}  // namespace include_doctest
