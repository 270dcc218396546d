# Installs the built tree into a scratch prefix, moves the prefix (an
# installed package must not remember where it was installed), then checks
# the installed tool and builds and runs the consumer project against it.
# A request for the next minor version must be refused: before 1.0 it may
# break the API.
#
# cmake -DBUILD_DIR=... -DWORK_DIR=... -DVERSION=... -DGENERATOR=...
#       -DCXX=... -DCXX_FLAGS=... -DLINKER_FLAGS=... -DBUILD_TYPE=...
#       -DTOOL=ON|OFF -P check.cmake
foreach(var BUILD_DIR WORK_DIR VERSION GENERATOR CXX)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check.cmake: -D${var}=... is required")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " cmd)
    message(FATAL_ERROR "FAIL: ${cmd}\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/staging)
file(RENAME ${WORK_DIR}/staging ${WORK_DIR}/prefix)
set(prefix ${WORK_DIR}/prefix)

foreach(f include/include_doctest/lib.hpp include/include_doctest/native.hpp
          share/doc/include_doctest/LICENSE-MIT share/doc/include_doctest/LICENSE-APACHE)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "FAIL: ${f} is not installed")
  endif()
endforeach()

if(TOOL)
  run(${prefix}/bin/include-doctest --version)
  if(NOT out STREQUAL "include-doctest ${VERSION}\n")
    message(FATAL_ERROR "FAIL: the installed tool says [${out}], want [include-doctest ${VERSION}]")
  endif()
endif()

set(configure_args -G ${GENERATOR} -S ${CMAKE_CURRENT_LIST_DIR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE})

run(${CMAKE_COMMAND} ${configure_args} -B ${WORK_DIR}/build -DWANT_VERSION=${VERSION})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/consumer ${WORK_DIR}/scratch.rs)
message(STATUS "${out}")

string(REGEX MATCH "^([0-9]+)\\.([0-9]+)" _ "${VERSION}")
math(EXPR next_minor "${CMAKE_MATCH_2} + 1")
execute_process(
  COMMAND ${CMAKE_COMMAND} ${configure_args} -B ${WORK_DIR}/build-next
          -DWANT_VERSION=${CMAKE_MATCH_1}.${next_minor}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0 OR NOT out MATCHES "compatible with requested version")
  message(FATAL_ERROR "FAIL: find_package(include_doctest ${CMAKE_MATCH_1}.${next_minor}) "
                      "was not refused as incompatible:\n${out}")
endif()
