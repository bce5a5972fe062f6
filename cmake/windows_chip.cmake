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

