# What the Windows build brings itself, as Debian has no MinGW packages of
# it: GoogleTest from its sources (package googletest), built with the cross
# compiler.
set(TRACKER_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (package googletest)")
if(NOT EXISTS ${TRACKER_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${TRACKER_GTEST_SOURCE}: install the package googletest")
endif()
# zlib (package libz-mingw-w64-dev) linked into the programs: no DLL to ship.
set(ZLIB_USE_STATIC_LIBS ON)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# Their code is not ours to hold to -Werror.
get_directory_property(tracker_saved_compile_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
add_subdirectory(${TRACKER_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${tracker_saved_compile_options}")
add_library(GTest::gtest ALIAS gtest)
add_library(GTest::gtest_main ALIAS gtest_main)

# One Wine start for a whole test program: a test per case would start the
# emulator hundreds of times. Wine may end a crashed program with status 0,
# so GoogleTest's summary decides. Further arguments go to the program.
function(tracker_wine_test target)
  add_test(NAME ${target} COMMAND ${target} --gtest_brief=1 ${ARGN})
  set_tests_properties(${target} PROPERTIES TIMEOUT 600
    PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [0-9]+ tests?\\."
    FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]|Unhandled (exception|page fault)")
endfunction()

# The chip library and the platform layer for Windows, each in its own file.
include(${CMAKE_CURRENT_LIST_DIR}/windows_chip.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/windows_platform.cmake)

# tracker.exe (the system's file dialog) and tracker_prompt.exe (the typed
# name): GUI programs that open no console window. Version as the Linux
# build gives it.
function(tracker_windows_programs)
  if(DEFINED TRACKER_VERSION)
    set(version ${TRACKER_VERSION})
  else()
    set(version 0.9.0)
  endif()
  # Both carry the manifest that makes their ANSI code page UTF-8
  # (app/tracker_win32.rc), so the two read and show names alike.
  set_source_files_properties(${CMAKE_SOURCE_DIR}/app/tracker_win32.rc PROPERTIES
    OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/app/tracker_win32.manifest)
  foreach(prog tracker tracker_prompt)
    add_executable(${prog} WIN32 ${CMAKE_SOURCE_DIR}/app/main.cpp ${CMAKE_SOURCE_DIR}/app/system_win32.cpp
      ${CMAKE_SOURCE_DIR}/app/tracker_win32.rc)
    target_link_libraries(${prog} PRIVATE layer_app tracker_platform tracker_midi fmport shell32)
    target_compile_definitions(${prog} PRIVATE TRACKER_VERSION="${version}")
  endforeach()
  target_link_libraries(tracker PRIVATE tracker_dialog)
  target_compile_definitions(tracker PRIVATE TRACKER_FILE_NAME_MODE=0)
  target_compile_definitions(tracker_prompt PRIVATE TRACKER_FILE_NAME_MODE=1)
  # For the end-to-end test under Wine (scripts/wine-e2e.sh): a console
  # that starts a program and types Ctrl+C into it.
  add_executable(console_parent ${CMAKE_SOURCE_DIR}/tests/wine_e2e/console_parent.cpp)
endfunction()
