# The chip library for Windows: the OPL2 core and the frame-exact stream with
# the same sources and settings as fmport/CMakeLists.txt's targets of these
# names, and the live library on WASAPI instead of SDL. The tests against
# adplug's reference core are left out: it has no Windows build.
function(tracker_windows_chip)
  set(dir ${CMAKE_SOURCE_DIR}/fmport)
  add_library(fmport_opl2 STATIC ${dir}/opl2_core.cpp)
  target_include_directories(fmport_opl2 PUBLIC ${CMAKE_SOURCE_DIR})
  add_library(fmport_chip STATIC ${dir}/chip.cpp ${dir}/scope_tap.cpp ${dir}/stream.cpp ${dir}/write_queue.cpp)
  target_include_directories(fmport_chip PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(fmport_chip PUBLIC fmport_opl2 Threads::Threads)

  # The C calls of fmport.h, linked into the programs: nothing to ship
  # beside them, and only Windows' own DLLs (COM, the audio thread's
  # scheduling class) at run time.
  add_library(fmport STATIC ${dir}/fmport.cpp ${dir}/live.cpp ${dir}/timing.cpp ${dir}/device_wasapi.cpp)
  target_include_directories(fmport PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(fmport PUBLIC fmport_chip Threads::Threads ole32 avrt uuid ksuser)

  add_executable(fmport_tests ${dir}/chip_test.cpp ${dir}/scope_tap_test.cpp ${dir}/stream_test.cpp ${dir}/timing_test.cpp
    ${dir}/device_wasapi_test.cpp)
  target_compile_definitions(fmport_tests PRIVATE FMPORT_NO_REFERENCE_CORE)
  target_link_libraries(fmport_tests PRIVATE fmport GTest::gtest GTest::gtest_main)
  # The device's suites run below, each in the Wine set-up it needs.
  tracker_wine_test(fmport_tests --gtest_filter=-NoAudioDeviceTest.*:WasapiDeviceTest.*)

  # The device under Wine, once with its audio drivers disabled (no sound
  # output at all) and once on ALSA's null device, which takes samples as
  # fast as they come: a private HOME whose .asoundrc makes it the default,
  # behind the file plugin so the test reads what was played. PulseAudio is
  # disabled there too, so a desktop's sound server is not used.
  set(null_home ${CMAKE_BINARY_DIR}/wine-null-audio)
  file(WRITE ${null_home}/.asoundrc
    "pcm.!default {\n"
    "    type file\n"
    "    slave.pcm \"null\"\n"
    "    file \"${null_home}/heard.raw\"\n"
    "    format \"raw\"\n"
    "}\n")
  set(no_drivers "mscoree,mshtml,winealsa.drv,winepulse.drv,wineoss.drv=")
  set(alsa_only "mscoree,mshtml,winepulse.drv,wineoss.drv=")
  foreach(setup none null)
    set(name fmport_device_${setup}_tests)
    if(setup STREQUAL "none")
      set(filter "NoAudioDeviceTest.*")
      set(environment "FMPORT_TEST_AUDIO=none" "WINEDLLOVERRIDES=${no_drivers}")
    else()
      set(filter "WasapiDeviceTest.*")
      # Wine's drive Z: is the host's root.
      set(environment "FMPORT_TEST_AUDIO=null" "WINEDLLOVERRIDES=${alsa_only}" "HOME=${null_home}"
        "FMPORT_TEST_HEARD=Z:${null_home}/heard.raw")
    endif()
    add_test(NAME ${name} COMMAND fmport_tests --gtest_brief=1 --gtest_filter=${filter})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 ENVIRONMENT "${environment}"
      PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [0-9]+ tests?\\."
      FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]|\\[  SKIPPED \\]|Unhandled (exception|page fault)")
  endforeach()
endfunction()
