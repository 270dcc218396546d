# Sourced by the other scripts: makes sure the tools they need are present.
# As root it installs what is missing from Debian's packages; otherwise it
# says exactly what to install.
source "$(dirname "${BASH_SOURCE[0]}")/setup_demo.sh"

[ -d "$HOME/.cargo/bin" ] && case ":$PATH:" in *":$HOME/.cargo/bin:"*) ;; *) PATH="$HOME/.cargo/bin:$PATH" ;; esac
export PATH

include_doctest_missing=()
command -v cmake >/dev/null || include_doctest_missing+=(cmake)
command -v ninja >/dev/null || include_doctest_missing+=(ninja-build)
command -v g++ >/dev/null || include_doctest_missing+=(g++)
command -v clang++ >/dev/null || include_doctest_missing+=(clang)
command -v clang-tidy >/dev/null || include_doctest_missing+=(clang-tidy)
[ -f /usr/include/gtest/gtest.h ] || include_doctest_missing+=(libgtest-dev libgmock-dev)
[ -f /usr/include/benchmark/benchmark.h ] || include_doctest_missing+=(libbenchmark-dev)
command -v valgrind >/dev/null || include_doctest_missing+=(valgrind)
# The oldest Rust the crate supports, beside rustup's toolchains: Debian's.
[ -x /usr/bin/rustc ] || include_doctest_missing+=(rustc)
[ -x /usr/bin/cargo ] || include_doctest_missing+=(cargo)
# clang with libc++, the C++ library of macOS and FreeBSD.
[ -f /usr/lib/llvm-14/include/c++/v1/string ] || [ -f /usr/include/c++/v1/string ] ||
  include_doctest_missing+=(libc++-dev libc++abi-dev)
# The fuzzers need clang's sanitizer and libFuzzer runtimes.
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
    clang++ -x c++ -fsanitize=fuzzer,address,undefined - -o /dev/null 2>/dev/null; then
  include_doctest_missing+=(libclang-rt-dev)
fi
# Real crates with many doctests for include-doctest extract's test
# (tests/cargo/extract_crate.sh): Debian's Rust source packages.
for include_doctest_crate in either semver scopeguard; do
  compgen -G "/usr/share/cargo/registry/$include_doctest_crate-[0-9]*" >/dev/null ||
    include_doctest_missing+=("librust-$include_doctest_crate-dev")
done
# The Windows build (scripts/windows.sh): MinGW-w64, Wine, GoogleTest's sources.
if [ -n "${include_doctest_windows:-}" ]; then
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || include_doctest_missing+=(g++-mingw-w64-x86-64-posix)
  [ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null || include_doctest_missing+=(wine64)
  [ -f /usr/src/googletest/CMakeLists.txt ] || include_doctest_missing+=(googletest)
fi

if [ ${#include_doctest_missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "installing: ${include_doctest_missing[*]}"
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${include_doctest_missing[@]}"
  else
    echo "missing: ${include_doctest_missing[*]}; install them (Debian: sudo apt-get install ${include_doctest_missing[*]})" >&2
    exit 1
  fi
fi
if ! command -v cargo >/dev/null; then
  echo "cargo not found: install a Rust toolchain (https://rustup.rs) or put cargo on PATH" >&2
  exit 1
fi
