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
# of its own (up to four), in a Wine prefix and session of its own
# (wineprefix-sweep), which the sweep's self test shares.
add_test(NAME sweep
         COMMAND ${CMAKE_SOURCE_DIR}/tests/sweep/sweep.sh ${CMAKE_BINARY_DIR} ${MORVEL_TCLSH})
set_tests_properties(sweep PROPERTIES TIMEOUT 1200 PROCESSORS 4 RESOURCE_LOCK sweep_prefix
  ENVIRONMENT "MORVEL_TCL=${MORVEL_TCL}")
# The sweep reports a crash and a hang with their inputs, and fails.
add_test(NAME sweep_selftest
         COMMAND ${CMAKE_SOURCE_DIR}/tests/sweep/selftest.sh ${CMAKE_BINARY_DIR} ${MORVEL_TCLSH})
set_tests_properties(sweep_selftest PROPERTIES TIMEOUT 300 RESOURCE_LOCK sweep_prefix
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

# The package installs, packs into the distribution archive, and is found
# by `package require` from both.
add_test(NAME install COMMAND ${CMAKE_SOURCE_DIR}/tools/install-test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(install PROPERTIES TIMEOUT 300 ENVIRONMENT "MORVEL_TCL=${MORVEL_TCL}")

# The window fixture of the window, focus and input tests: a top-level
# window with an edit control in a process of its own (tests/fixtures).
add_executable(edit_window ${CMAKE_SOURCE_DIR}/tests/fixtures/edit_window.cpp)
target_compile_definitions(edit_window PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN)
target_link_libraries(edit_window PRIVATE user32)
if(MINGW)
  target_link_options(edit_window PRIVATE -static -static-libgcc -static-libstdc++)
endif()

# Foreground, focus, the cursor and the input desktop are one per Wine
# session: the files that change them or send input run one at a time. The
# window tests open the clipboard too.
foreach(t windows input desktops)
  if(TEST ${t})
    set_property(TEST ${t} APPEND PROPERTY RESOURCE_LOCK desktop)
  endif()
endforeach()
if(TEST windows)
  set_property(TEST windows APPEND PROPERTY RESOURCE_LOCK clipboard)
endif()

# Tcl's Thread extension for Windows, when the set-up could build it: the
# tests that move channels between script-level threads load it from here.
set(MORVEL_THREAD_EXT "$ENV{MORVEL_THREAD_EXT}" CACHE PATH "Windows build of Tcl's Thread extension (optional)")
if(MORVEL_THREAD_EXT)
  foreach(t ${MORVEL_TCL_TESTS})
    get_filename_component(name ${t} NAME_WE)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "MORVEL_THREAD_EXT=Z:${MORVEL_THREAD_EXT}")
  endforeach()
endif()

# The name lookups that would need a name server run only here: the
# resolution tests once more inside a network namespace of their own, with
# nothing but loopback, so no query can leave the machine.
find_program(MORVEL_UNSHARE_PROGRAM unshare)
find_program(MORVEL_IP_PROGRAM ip PATHS /usr/sbin /sbin)
if(MORVEL_UNSHARE_PROGRAM AND MORVEL_IP_PROGRAM AND TEST resolve)
  execute_process(COMMAND ${MORVEL_UNSHARE_PROGRAM} -n true RESULT_VARIABLE morvel_unshare_rc
                  OUTPUT_QUIET ERROR_QUIET)
  if(morvel_unshare_rc EQUAL 0)
    add_test(NAME resolve_netns
             COMMAND ${MORVEL_UNSHARE_PROGRAM} -n sh -c
                     "'${MORVEL_IP_PROGRAM}' link set lo up && exec '${MORVEL_WINE_RUN}' '${CMAKE_BINARY_DIR}' '${MORVEL_TCLSH}' 'Z:${CMAKE_SOURCE_DIR}/tests/run.tcl' 'Z:${CMAKE_SOURCE_DIR}/tests/resolve.test'")
    # Both runs use the tmp directory named after the file.
    set_tests_properties(resolve resolve_netns PROPERTIES RESOURCE_LOCK resolve_tmp)
    set_tests_properties(resolve_netns PROPERTIES TIMEOUT 900
      ENVIRONMENT "MORVEL_NETNS=1;MORVEL_TCL=${MORVEL_TCL};MORVEL_BUILD=Z:${CMAKE_BINARY_DIR};MORVEL_SRC=Z:${CMAKE_SOURCE_DIR};MORVEL_TCLSH=Z:${MORVEL_TCLSH};MORVEL_TCLSH_NOTHREADS=Z:${MORVEL_TCLSH_NOTHREADS}")
  endif()
endif()

# The device broadcaster: a small program of our own that sends
# WM_DEVICECHANGE broadcasts, since Wine raises no device events itself.
add_executable(devbroadcast ${CMAKE_SOURCE_DIR}/tests/fixtures/devbroadcast.c)
target_link_libraries(devbroadcast PRIVATE user32 ole32)
if(MINGW)
  target_link_options(devbroadcast PRIVATE -static -static-libgcc)
endif()

# The test automation server (tests/comserver): an in-process COM server
# with its own type library, registered in the prefix for the COM tests by
# the comserver_register fixture and unregistered after them. Its IDL
# imports Wine's automation IDL files (tools/setup.sh fetches them).
find_program(MORVEL_WIDL x86_64-w64-mingw32-widl REQUIRED)
set(MORVEL_WINE_IDL "$ENV{MORVEL_WINE_IDL}" CACHE PATH "Wine's include directory with oaidl.idl")
if(NOT EXISTS "${MORVEL_WINE_IDL}/oaidl.idl")
  file(GLOB wine_idl_dirs "$ENV{HOME}/.cache/morvel/src/wine/*/include")
  list(GET wine_idl_dirs 0 found_idl_dir)
  set(MORVEL_WINE_IDL "${found_idl_dir}" CACHE PATH "Wine's include directory with oaidl.idl" FORCE)
endif()
if(NOT EXISTS "${MORVEL_WINE_IDL}/oaidl.idl")
  message(FATAL_ERROR "No oaidl.idl in MORVEL_WINE_IDL (${MORVEL_WINE_IDL}); run tools/setup.sh")
endif()
find_path(MORVEL_STDOLE_DIR stdole2.tlb PATHS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows
          /usr/lib/wine/x86_64-windows NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(probe_src ${CMAKE_SOURCE_DIR}/tests/comserver)
set(probe_out ${CMAKE_BINARY_DIR}/comserver)
add_custom_command(
  OUTPUT ${probe_out}/probe.tlb ${probe_out}/probe.h ${probe_out}/probe_i.c
  COMMAND ${CMAKE_COMMAND} -E make_directory ${probe_out}
  COMMAND ${MORVEL_WIDL} -m64 -t -I ${MORVEL_WINE_IDL} -L ${MORVEL_STDOLE_DIR}
          -T ${probe_out}/probe.tlb ${probe_src}/probe.idl
  COMMAND ${MORVEL_WIDL} -m64 -h -u -I ${MORVEL_WINE_IDL}
          -H ${probe_out}/probe.h -U ${probe_out}/probe_i.c ${probe_src}/probe.idl
  DEPENDS ${probe_src}/probe.idl
  COMMENT "widl probe.idl")
set_source_files_properties(${probe_src}/probesrv.rc PROPERTIES OBJECT_DEPENDS ${probe_out}/probe.tlb)
add_library(probesrv SHARED ${probe_src}/probesrv.cpp ${probe_out}/probe_i.c
            ${probe_src}/probesrv.rc ${probe_src}/probesrv.def)
set_target_properties(probesrv PROPERTIES PREFIX "" OUTPUT_NAME probesrv)
target_include_directories(probesrv PRIVATE ${probe_out})
target_link_libraries(probesrv PRIVATE ole32 oleaut32 uuid)
target_link_options(probesrv PRIVATE -static -static-libgcc -static-libstdc++)

add_test(NAME comserver_register
         COMMAND ${MORVEL_WINE_RUN} ${CMAKE_BINARY_DIR} regsvr32 /s Z:${CMAKE_BINARY_DIR}/probesrv.dll)
add_test(NAME comserver_unregister
         COMMAND ${MORVEL_WINE_RUN} ${CMAKE_BINARY_DIR} regsvr32 /u /s Z:${CMAKE_BINARY_DIR}/probesrv.dll)
set_tests_properties(comserver_register PROPERTIES FIXTURES_SETUP comserver TIMEOUT 120)
set_tests_properties(comserver_unregister PROPERTIES FIXTURES_CLEANUP comserver TIMEOUT 120)
file(GLOB MORVEL_COM_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/com*.test)
foreach(t ${MORVEL_COM_TESTS})
  get_filename_component(name ${t} NAME_WE)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED comserver)
endforeach()

# The command reference, generated from the built test module's command
# table and dispatcher cases (tools/gen-commands.tcl), into docs/ of the
# build tree; the install takes it from there.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/docs/commands.md ${CMAKE_BINARY_DIR}/docs/commands.html
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/docs
  COMMAND ${CMAKE_COMMAND} -E env MORVEL_TCL=${MORVEL_TCL}
          ${MORVEL_WINE_RUN} ${CMAKE_BINARY_DIR} ${MORVEL_TCLSH}
          Z:${CMAKE_SOURCE_DIR}/tools/gen-commands.tcl Z:${CMAKE_BINARY_DIR}/morvel_test.dll
          Z:${CMAKE_BINARY_DIR}/docs/commands.md
  DEPENDS morvel_test wineprefix ${CMAKE_SOURCE_DIR}/tools/gen-commands.tcl
  COMMENT "Command reference docs/commands.md")
add_custom_target(command_reference ALL DEPENDS ${CMAKE_BINARY_DIR}/docs/commands.md)

# Tests that reach across a Wine session run in a Wine prefix, and so a
# session, of their own. The console tests raise real Ctrl+C events, whose
# default action ended processes of other tests (the service manager among
# them). The service tests call StartServiceCtrlDispatcher outside the
# service manager: Wine then connects to the control pipe of whichever
# service the manager is starting at that moment (another test's, such as
# the task scheduler's), and ends the process when that dispatcher exits.
foreach(t console console_ctrl console_pty services)
  if(TEST ${t})
    set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT "MORVEL_WINEPREFIX_NAME=wineprefix-${t}")
  endif()
endforeach()
