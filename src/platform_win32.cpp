// include-doctest - the platform layer on Windows

#if defined(_WIN32)

#include "platform.hpp"

#endif  // defined(_WIN32)
