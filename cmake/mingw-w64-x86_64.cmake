# Cross-compiles to 64-bit Windows with Debian's MinGW-w64 (the posix
# threading variant, which std::thread needs) and runs what it builds under
# Wine, so that the tests run here as Windows programs.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
#
# or the `mingw` preset, which also builds GoogleTest from source.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(include_doctest_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${include_doctest_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${include_doctest_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${include_doctest_mingw}-windres)
set(CMAKE_AR ${include_doctest_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${include_doctest_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${include_doctest_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread linked in: the programs then run without
# a DLL search, under Wine as on a bare Windows machine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# A private Wine prefix under the build tree: nothing of the user's Wine is
# read or changed. scripts/windows.sh starts its server once per run.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(INCLUDE_DOCTEST_WINE64 NAMES wine64
               PATHS /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine /usr/libexec/wine)
  if(INCLUDE_DOCTEST_WINE64)
    # The prefix's Z: drive is the whole file system. Cargo, fingerprinting
    # the crate's build script on a first build, walks every folder of the
    # crate and would follow it; it skips a folder that holds a Cargo.toml.
    if(NOT EXISTS ${CMAKE_BINARY_DIR}/Cargo.toml)
      file(WRITE ${CMAKE_BINARY_DIR}/Cargo.toml
           "# Not a package: marks this build folder, which holds a Wine prefix,\n"
           "# as one that cargo must not walk into.\n")
    endif()
    set(CMAKE_CROSSCOMPILING_EMULATOR
        env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all
        "WINEDLLOVERRIDES=mscoree,mshtml=" ${INCLUDE_DOCTEST_WINE64})
  endif()
endif()
