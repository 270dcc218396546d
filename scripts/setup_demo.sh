# Sourced by demo.sh, and by setup.sh for everything else: what the demo
# needs, which is only cargo and a C++ compiler for the crate's build
# script. As root it installs a missing compiler from Debian's packages;
# otherwise it says exactly what to install.

[ -d "$HOME/.cargo/bin" ] && case ":$PATH:" in *":$HOME/.cargo/bin:"*) ;; *) PATH="$HOME/.cargo/bin:$PATH" ;; esac
export PATH

# The build script takes $CXX (a command, perhaps with arguments), else c++, which
# Debian's g++ provides.
include_doctest_cxx=${CXX:-c++}
if ! command -v "${include_doctest_cxx%% *}" >/dev/null; then
  if [ -z "${CXX:-}" ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "installing: g++"
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq g++
  else
    echo "C++ compiler ${include_doctest_cxx%% *} not found; install one (Debian: sudo apt-get install g++) or set CXX" >&2
    exit 1
  fi
fi
if ! command -v cargo >/dev/null; then
  echo "cargo not found: install a Rust toolchain (https://rustup.rs) or put cargo on PATH" >&2
  exit 1
fi
