# The platform layer for Windows: the window, keys and font in
# tracker_platform (plain Win32: user32 and gdi32), the system's file dialog
# in tracker_dialog (comdlg32), as the Linux build names them. The font's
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

  add_library(tracker_platform STATIC ${dir}/win32_platform.cpp ${dir}/win32_keys.cpp ${dir}/key_tables.cpp
    ${dir}/cell_picture.cpp)
  target_include_directories(tracker_platform PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(tracker_platform PUBLIC tracker_font user32 gdi32)

  # MIDI input devices through WinMM; the decoder and the note queue are in
  # the layer the tests link, as on Linux.
  add_library(tracker_midi STATIC ${dir}/midi_input_win32.cpp)
  target_include_directories(tracker_midi PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(tracker_midi PUBLIC layer_platform_api winmm)

  add_library(tracker_dialog STATIC ${dir}/file_dialog_win32.cpp)
  target_include_directories(tracker_dialog PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(tracker_dialog PRIVATE comdlg32 user32)

  add_executable(platform_tests ${dir}/tests/font_test.cpp ${dir}/tests/key_tables_test.cpp
    ${dir}/tests/win32_keys_test.cpp ${dir}/tests/cell_picture_test.cpp ${dir}/tests/file_dialog_win32_test.cpp
    ${dir}/tests/win32_platform_test.cpp)
  target_link_libraries(platform_tests PRIVATE tracker_platform tracker_dialog comdlg32 GTest::gtest GTest::gtest_main)
  tracker_wine_test(platform_tests)

  # The window itself needs a display: Wine on a private Xvfb, started for
  # this one program.
  add_executable(platform_window_tests ${dir}/tests/win32_window_test.cpp)
  target_link_libraries(platform_window_tests PRIVATE tracker_platform GTest::gtest GTest::gtest_main)
  find_program(TRACKER_XVFB_RUN NAMES xvfb-run)
  if(TRACKER_WINE AND TRACKER_XVFB_RUN)
    add_test(NAME platform_window_tests COMMAND ${TRACKER_XVFB_RUN} -a -s "-screen 0 1920x1080x24"
      ${TRACKER_WINE} $<TARGET_FILE:platform_window_tests> --gtest_brief=1)
    set_tests_properties(platform_window_tests PROPERTIES TIMEOUT 300
      PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [0-9]+ tests?\\."
      FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]|Unhandled (exception|page fault)")
  endif()
endfunction()
