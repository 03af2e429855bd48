# Test modules, the native unit tests and the CTest registration.
#
# Every tests/*.test file is one CTest test, run by the threaded Windows
# tclsh under the build tree's Wine prefix. The files find the modules and
# the other Tcl through environment variables set here.

set(MORVEL_WINE_RUN ${CMAKE_SOURCE_DIR}/tools/wine-run.sh)
set(MORVEL_TCLSH ${MORVEL_TCL}/bin/tclsh86.exe)
set(MORVEL_TCLSH_NOTHREADS ${MORVEL_TCL_NOTHREADS}/bin/tclsh86.exe)

# The private Wine prefix is made at build time, before any test runs.
add_custom_target(wineprefix ALL
  COMMAND ${CMAKE_SOURCE_DIR}/tools/wineprefix.sh ${CMAKE_BINARY_DIR}
  COMMENT "Wine prefix")

# Test modules: the full extension plus test-only commands (entry point
# Morveltest_Init), with and without a script library resource.
file(GLOB MORVEL_TEST_HOOKS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/hooks/*.cpp)
add_library(morvel_test_hooks OBJECT ${MORVEL_TEST_HOOKS})
target_link_libraries(morvel_test_hooks PRIVATE morvel_objs)
target_compile_definitions(morvel_test_hooks PRIVATE USE_TCL_STUBS)

function(morvel_test_module name)
  morvel_module(${name} $<TARGET_OBJECTS:morvel_test_hooks> ${ARGN})
endfunction()

morvel_test_module(morvel_test)

set(fixture ${CMAKE_SOURCE_DIR}/tests/fixtures/library.tcl)
foreach(mode sized unsized short garbage)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/fixtures/library-${mode}.lzma
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fixtures
    COMMAND ${CMAKE_SOURCE_DIR}/tools/pack-lzma.sh ${mode} ${fixture}
            ${CMAKE_BINARY_DIR}/fixtures/library-${mode}.lzma
    DEPENDS ${fixture} ${CMAKE_SOURCE_DIR}/tools/pack-lzma.sh)
  file(WRITE ${CMAKE_BINARY_DIR}/fixtures/lzma-${mode}.rc
       "morvelscript tclscriptlzma \"${CMAKE_BINARY_DIR}/fixtures/library-${mode}.lzma\"\n")
  set_source_files_properties(${CMAKE_BINARY_DIR}/fixtures/lzma-${mode}.rc PROPERTIES
    OBJECT_DEPENDS ${CMAKE_BINARY_DIR}/fixtures/library-${mode}.lzma)
  morvel_test_module(morvel_lzma_${mode} ${CMAKE_BINARY_DIR}/fixtures/lzma-${mode}.rc)
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/fixtures/plain.rc "morvelscript tclscript \"${fixture}\"\n")
set_source_files_properties(${CMAKE_BINARY_DIR}/fixtures/plain.rc PROPERTIES OBJECT_DEPENDS ${fixture})
morvel_test_module(morvel_plain ${CMAKE_BINARY_DIR}/fixtures/plain.rc)

# Native unit tests: GoogleTest from Debian's source, cross-built. The test
# program links Tcl itself and initialises the stubs table for the module
# code it contains.
find_library(TCL_IMPORT_LIBRARY NAMES libtcl86.dll.a tcl86 tcl86t
             PATHS "${MORVEL_TCL}/lib" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
add_subdirectory(${CMAKE_SOURCE_DIR}/bench ${CMAKE_BINARY_DIR}/bench)

set(GTEST_SRC /usr/src/googletest CACHE PATH "GoogleTest sources")
file(GLOB MORVEL_NATIVE_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/native/*.cpp ${CMAKE_SOURCE_DIR}/tests/native/*.c)
if(EXISTS ${GTEST_SRC}/CMakeLists.txt AND MORVEL_NATIVE_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(${GTEST_SRC} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_executable(morvel_unit ${MORVEL_NATIVE_TESTS} $<TARGET_OBJECTS:morvel_objs>)
  target_include_directories(morvel_unit PRIVATE ${CMAKE_SOURCE_DIR} ${TCL_INCLUDE_DIR} ${LZMA_INCLUDE_DIR})
  target_compile_definitions(morvel_unit PRIVATE LZMA_API_STATIC WIN32_LEAN_AND_MEAN NOMINMAX
                             _WIN32_WINNT=0x0A00 WINVER=0x0A00)
  target_link_libraries(morvel_unit PRIVATE gtest ${TCL_STUB_LIBRARY} ${TCL_IMPORT_LIBRARY}
                        ${LZMA_LIBRARY} ${MORVEL_SYSTEM_LIBS})
  target_link_options(morvel_unit PRIVATE -static -static-libgcc -static-libstdc++)
  add_test(NAME native COMMAND ${MORVEL_WINE_RUN} ${CMAKE_BINARY_DIR}
           ${CMAKE_BINARY_DIR}/morvel_unit.exe --gtest_brief=1)
  set_tests_properties(native PROPERTIES TIMEOUT 600
    ENVIRONMENT "MORVEL_TCL=${MORVEL_TCL}")
endif()

file(GLOB MORVEL_TCL_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.test)
foreach(t ${MORVEL_TCL_TESTS})
  get_filename_component(name ${t} NAME_WE)
  add_test(NAME ${name}
           COMMAND ${MORVEL_WINE_RUN} ${CMAKE_BINARY_DIR} ${MORVEL_TCLSH}
                   Z:${CMAKE_SOURCE_DIR}/tests/run.tcl Z:${t})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900
    ENVIRONMENT "MORVEL_TCL=${MORVEL_TCL};MORVEL_BUILD=Z:${CMAKE_BINARY_DIR};MORVEL_SRC=Z:${CMAKE_SOURCE_DIR};MORVEL_TCLSH=Z:${MORVEL_TCLSH};MORVEL_TCLSH_NOTHREADS=Z:${MORVEL_TCLSH_NOTHREADS}")
endforeach()

# The clipboard is one per Wine session: files that change it or count its
# change notifications must not run at the same time.
foreach(name clipboard hidden_window)
  if(TEST ${name})
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK clipboard)
  endif()
endforeach()

# The console tests once more under a pseudo-terminal, where the terminal
# is tclsh's console from the start (the plain run makes a console of its
# own); MORVEL_PTY tells the file which situation it is in.
find_program(MORVEL_SCRIPT_PROGRAM script)
if(MORVEL_SCRIPT_PROGRAM)
  add_test(NAME console_pty
           COMMAND ${MORVEL_SCRIPT_PROGRAM} -qec
                   "'${MORVEL_WINE_RUN}' '${CMAKE_BINARY_DIR}' '${MORVEL_TCLSH}' 'Z:${CMAKE_SOURCE_DIR}/tests/run.tcl' 'Z:${CMAKE_SOURCE_DIR}/tests/console.test'"
                   /dev/null)
  set_tests_properties(console_pty PROPERTIES TIMEOUT 900
    ENVIRONMENT "MORVEL_PTY=1;MORVEL_TCL=${MORVEL_TCL};MORVEL_BUILD=Z:${CMAKE_BINARY_DIR};MORVEL_SRC=Z:${CMAKE_SOURCE_DIR};MORVEL_TCLSH=Z:${MORVEL_TCLSH};MORVEL_TCLSH_NOTHREADS=Z:${MORVEL_TCLSH_NOTHREADS}")
endif()

# ReportEvent under Wine stores nothing but echoes the strings to the Unix
# stderr when its debug channel is on: the only way to see the report.
add_test(NAME eventlog
         COMMAND ${MORVEL_WINE_RUN} ${CMAKE_BINARY_DIR} ${MORVEL_TCLSH}
                 Z:${CMAKE_SOURCE_DIR}/tests/scripts/eventlog.tcl)
set_tests_properties(eventlog PROPERTIES TIMEOUT 120
  PASS_REGULAR_EXPRESSION "err:eventlog:ReportEventW L\"morvel event log probe\""
  ENVIRONMENT "MORVEL_TCL=${MORVEL_TCL};MORVEL_BUILD=Z:${CMAKE_BINARY_DIR};MORVEL_WINEDEBUG=err+eventlog")

# The bad-input sweep over every command with a case, in worker processes
# of its own (up to four). It calls the clipboard commands, so it takes the
# clipboard's lock too.
add_test(NAME sweep
         COMMAND ${CMAKE_SOURCE_DIR}/tests/sweep/sweep.sh ${CMAKE_BINARY_DIR} ${MORVEL_TCLSH})
set_tests_properties(sweep PROPERTIES TIMEOUT 1200 PROCESSORS 4 RESOURCE_LOCK clipboard
  ENVIRONMENT "MORVEL_TCL=${MORVEL_TCL}")
# The sweep reports a crash and a hang with their inputs, and fails.
add_test(NAME sweep_selftest
         COMMAND ${CMAKE_SOURCE_DIR}/tests/sweep/selftest.sh ${CMAKE_BINARY_DIR} ${MORVEL_TCLSH})
set_tests_properties(sweep_selftest PROPERTIES TIMEOUT 300
  ENVIRONMENT "MORVEL_TCL=${MORVEL_TCL}")

# The shipped module must load with nothing but the system's DLLs.
add_test(NAME imports COMMAND ${CMAKE_SOURCE_DIR}/tools/check-imports.sh ${CMAKE_BINARY_DIR}/morvel.dll)

# The prefix has one clipboard: the files that change it or count its
# changes run one at a time.
foreach(t hidden_window clipboard)
  if(TEST ${t})
    set_tests_properties(${t} PROPERTIES RESOURCE_LOCK clipboard)
  endif()
endforeach()
