# What the Windows build brings itself, as Debian has no MinGW packages of
# it: GoogleTest from its sources (package googletest), built with the cross
# compiler.
set(TRACKER_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (package googletest)")
if(NOT EXISTS ${TRACKER_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${TRACKER_GTEST_SOURCE}: install the package googletest")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# Their code is not ours to hold to -Werror.
get_directory_property(tracker_saved_compile_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
add_subdirectory(${TRACKER_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${tracker_saved_compile_options}")
add_library(GTest::gtest ALIAS gtest)
add_library(GTest::gtest_main ALIAS gtest_main)

# The chip without a sound device: the OPL2 core and the frame-exact stream,
# the same sources and settings as fmport/CMakeLists.txt's targets of these
# names. That file also builds the live library on SDL and the tests against
# adplug's reference core, neither of which exists for Windows.
function(tracker_windows_chip)
  set(dir ${CMAKE_SOURCE_DIR}/fmport)
  add_library(fmport_opl2 STATIC ${dir}/opl2_core.cpp)
  target_include_directories(fmport_opl2 PUBLIC ${CMAKE_SOURCE_DIR})
  add_library(fmport_chip STATIC ${dir}/chip.cpp ${dir}/stream.cpp ${dir}/write_queue.cpp)
  target_include_directories(fmport_chip PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(fmport_chip PUBLIC fmport_opl2 Threads::Threads)
endfunction()

# What there is of the Windows platform layer so far: the embedded font. Its
# glyph table is extracted from the console font by font_gen built for this
# machine (with its zlib), as the Linux build does.
function(tracker_windows_platform)
  set(dir ${CMAKE_SOURCE_DIR}/platform)
  set(out ${CMAKE_BINARY_DIR}/platform)
  file(MAKE_DIRECTORY ${out})
  set(CONSOLE_FONT /usr/share/consolefonts/Uni2-VGA8.psf.gz CACHE FILEPATH
      "PSF1 8x8 console font with a Unicode table (package console-setup-linux)")
  find_program(TRACKER_HOST_CXX NAMES c++ g++ REQUIRED)
  set(generator ${out}/font_gen_host)
  set(glyphs ${out}/font_glyphs.inc)
  add_custom_command(OUTPUT ${glyphs}
    COMMAND ${TRACKER_HOST_CXX} -std=c++17 -O1 -I${CMAKE_SOURCE_DIR} ${dir}/font_gen.cpp -lz -o ${generator}
    COMMAND ${generator} ${CONSOLE_FONT} ${glyphs}
    DEPENDS ${dir}/font_gen.cpp ${dir}/cp437.h ${dir}/own_glyphs.h ${CONSOLE_FONT}
    COMMENT "Extracting the code page 437 glyphs from ${CONSOLE_FONT} (generator built for this machine)")
  add_library(tracker_font STATIC ${dir}/font.cpp ${glyphs})
  target_include_directories(tracker_font PUBLIC ${CMAKE_SOURCE_DIR} PRIVATE ${out})

  add_executable(platform_tests ${dir}/tests/font_test.cpp)
  target_link_libraries(platform_tests PRIVATE tracker_font GTest::gtest GTest::gtest_main)
  tracker_wine_test(platform_tests)
endfunction()

# One Wine start for a whole test program: a test per case would start the
# emulator hundreds of times. Wine may end a crashed program with status 0,
# so GoogleTest's summary decides. Further arguments go to the program.
function(tracker_wine_test target)
  add_test(NAME ${target} COMMAND ${target} --gtest_brief=1 ${ARGN})
  set_tests_properties(${target} PROPERTIES TIMEOUT 600
    PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [0-9]+ tests?\\."
    FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]|Unhandled (exception|page fault)")
endfunction()
