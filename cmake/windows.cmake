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
