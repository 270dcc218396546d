# Answers find_package(GTest) by building GoogleTest from its sources
# (Debian's googletest package puts them in /usr/src/googletest), for a
# cross build that has no GoogleTest built for its target.
#
# Loaded through CMAKE_PROJECT_TOP_LEVEL_INCLUDES, as the `mingw` preset does.
set(INCLUDE_DOCTEST_GOOGLETEST_SOURCE /usr/src/googletest
    CACHE PATH "GoogleTest's source tree, built for the target")

macro(include_doctest_provide_gtest method name)
  if(NOT "${name}" STREQUAL "GTest")
    find_package(${name} ${ARGN} BYPASS_PROVIDER)
  elseif(NOT TARGET GTest::gtest)
    if(NOT EXISTS ${INCLUDE_DOCTEST_GOOGLETEST_SOURCE}/CMakeLists.txt)
      message(FATAL_ERROR "GoogleTest sources not found in "
              "${INCLUDE_DOCTEST_GOOGLETEST_SOURCE} (Debian: apt-get install googletest)")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(${INCLUDE_DOCTEST_GOOGLETEST_SOURCE}
                     ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL SYSTEM)
    # GoogleTest names its targets GTest:: itself from 1.11 on.
    if(NOT TARGET GTest::gtest)
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
    set(GTest_FOUND TRUE)
    set(GTEST_FOUND TRUE)
  else()
    set(GTest_FOUND TRUE)
    set(GTEST_FOUND TRUE)
  endif()
endmacro()

cmake_language(SET_DEPENDENCY_PROVIDER include_doctest_provide_gtest
               SUPPORTED_METHODS FIND_PACKAGE)
