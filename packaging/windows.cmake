# The Windows package: a zip of the programs and an installer made by NSIS
# (Debian's nsis), both from `cpack` in the Windows build folder:
#   (cd build-win && cpack)            # tracker-<version>-win64.zip and .exe
# The installer puts both editors in the Start menu, opens .pis and .ins
# files in tracker.exe and leaves an uninstaller; tracker-render.exe, a
# console program, goes beside them.

if(NOT DEFINED TRACKER_VERSION)
  set(TRACKER_VERSION 0.9.0)
endif()
set(CPACK_PACKAGE_VENDOR "Tracker developers")
set(win_dir ${CMAKE_CURRENT_LIST_DIR})
set(win_gen ${CMAKE_BINARY_DIR}/packaging-windows)
file(MAKE_DIRECTORY ${win_gen})

# The icon: the scalable one drawn at the sizes Windows asks for, packed
# into one .ico for the programs and the installer.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)
set(ico ${win_gen}/tracker.ico)
set(pngs "")
set(draw_commands "")
foreach(size 16 32 48 256)
  list(APPEND pngs ${win_gen}/tracker-${size}.png)
  list(APPEND draw_commands COMMAND ${RSVG_CONVERT} -w ${size} -h ${size}
    -o ${win_gen}/tracker-${size}.png ${win_dir}/icons/tracker.svg)
endforeach()
add_custom_command(OUTPUT ${ico}
  ${draw_commands}
  COMMAND ${ICOTOOL} -c -o ${ico} ${pngs}
  DEPENDS ${win_dir}/icons/tracker.svg
  COMMENT "Drawing the Windows icon")
# Each program's resources: the icon, and the version information that
# Explorer shows in the file's properties (numbers from the version's
# leading digits, "0.9.0-rc1" giving 0,9,0,0). The script names the icon by
# a path relative to its own folder.
string(REGEX MATCHALL "[0-9]+" version_parts "${TRACKER_VERSION}")
list(APPEND version_parts 0 0 0 0)
list(SUBLIST version_parts 0 4 version_parts)
list(JOIN version_parts "," version_numbers)
set(description_tracker "FM Tracker")
set(description_tracker_prompt "FM Tracker (typed file names)")
set(description_tracker-render "FM Tracker renderer: songs and register logs to sound files")
# tracker-render is made in render/: a source property reaches only the
# targets of its own folder, and a custom command's output only those too,
# so every program waits for the icon through a target of its own.
add_custom_target(windows_icon DEPENDS ${ico})
foreach(program tracker tracker_prompt tracker-render)
  set(rc ${win_gen}/${program}.rc)
  string(CONCAT resources
    "1 ICON \"tracker.ico\"\n"
    "1 VERSIONINFO\n"
    "FILEVERSION ${version_numbers}\n"
    "PRODUCTVERSION ${version_numbers}\n"
    "FILEOS 0x40004\n"       # VOS_NT_WINDOWS32
    "FILETYPE 0x1\n"         # VFT_APP
    "BEGIN\n"
    "  BLOCK \"StringFileInfo\"\n"
    "  BEGIN\n"
    "    BLOCK \"040904B0\"\n"  # English (United States), Unicode
    "    BEGIN\n"
    "      VALUE \"CompanyName\", \"${CPACK_PACKAGE_VENDOR}\"\n"
    "      VALUE \"FileDescription\", \"${description_${program}}\"\n"
    "      VALUE \"FileVersion\", \"${TRACKER_VERSION}\"\n"
    "      VALUE \"InternalName\", \"${program}\"\n"
    "      VALUE \"LegalCopyright\", \"Copyright (c) the tracker developers, MIT licence\"\n"
    "      VALUE \"OriginalFilename\", \"${program}.exe\"\n"
    "      VALUE \"ProductName\", \"FM Tracker\"\n"
    "      VALUE \"ProductVersion\", \"${TRACKER_VERSION}\"\n"
    "    END\n"
    "  END\n"
    "  BLOCK \"VarFileInfo\"\n"
    "  BEGIN\n"
    "    VALUE \"Translation\", 0x409, 1200\n"
    "  END\n"
    "END\n")
  file(WRITE ${rc} "${resources}")
  target_sources(${program} PRIVATE ${rc})
  set_source_files_properties(${rc} TARGET_DIRECTORY ${program} PROPERTIES OBJECT_DEPENDS ${ico})
  add_dependencies(${program} windows_icon)
endforeach()

install(TARGETS tracker tracker_prompt tracker-render RUNTIME DESTINATION .)
# Windows' own editors want CR LF. The read-me and the licence are
# Windows' own: plain text with Windows' paths, the licence in plain words.
configure_file(${win_dir}/doc/README-windows.txt ${win_gen}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${win_dir}/doc/LICENSE-windows.txt ${win_gen}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${win_gen}/README.txt ${win_gen}/LICENSE.txt DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/examples/intro.pis ${CMAKE_SOURCE_DIR}/examples/effects.pis ${CMAKE_SOURCE_DIR}/examples/expression.pis
  ${CMAKE_SOURCE_DIR}/examples/examples.sb DESTINATION examples)

set(CPACK_GENERATOR "NSIS;ZIP")
set(CPACK_PACKAGE_NAME tracker)
set(CPACK_PACKAGE_VERSION ${TRACKER_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "music tracker for a two-operator FM chip")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "FM Tracker")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "FM Tracker")
set(CPACK_RESOURCE_FILE_LICENSE ${win_gen}/LICENSE.txt)
set(CPACK_STRIP_FILES ON)
set(CPACK_NSIS_DISPLAY_NAME "FM Tracker")
set(CPACK_NSIS_PACKAGE_NAME "FM Tracker")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
# A 64-bit installer for 64-bit programs: it sees the 64-bit Program Files
# and registry without redirection, and runs where only 64-bit Windows
# programs can (a Wine without its 32-bit half).
set(CPACK_NSIS_DEFINES "  Target amd64-unicode")
set(CPACK_NSIS_MUI_ICON ${ico})
set(CPACK_NSIS_MUI_UNIICON ${ico})
set(CPACK_NSIS_INSTALLED_ICON_NAME tracker.exe)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MENU_LINKS
  "tracker.exe" "FM Tracker"
  "tracker_prompt.exe" "FM Tracker (typed file names)"
  "README.txt" "FM Tracker read me")
# Songs and instruments open in tracker.exe. The keys go where the
# installation goes (all users: HKLM, one user: HKCU), and go again with it.
string(CONCAT CPACK_NSIS_EXTRA_INSTALL_COMMANDS
  "WriteRegStr SHCTX 'Software\\\\Classes\\\\.pis' '' 'FMTracker.Song'\n"
  "WriteRegStr SHCTX 'Software\\\\Classes\\\\.ins' '' 'FMTracker.Instrument'\n"
  "WriteRegStr SHCTX 'Software\\\\Classes\\\\FMTracker.Song' '' 'FM Tracker song'\n"
  "WriteRegStr SHCTX 'Software\\\\Classes\\\\FMTracker.Song\\\\DefaultIcon' '' '$INSTDIR\\\\tracker.exe,0'\n"
  "WriteRegStr SHCTX 'Software\\\\Classes\\\\FMTracker.Song\\\\shell\\\\open\\\\command' '' '\\\"$INSTDIR\\\\tracker.exe\\\" \\\"%1\\\"'\n"
  "WriteRegStr SHCTX 'Software\\\\Classes\\\\FMTracker.Instrument' '' 'FM Tracker instrument'\n"
  "WriteRegStr SHCTX 'Software\\\\Classes\\\\FMTracker.Instrument\\\\DefaultIcon' '' '$INSTDIR\\\\tracker.exe,0'\n"
  "WriteRegStr SHCTX 'Software\\\\Classes\\\\FMTracker.Instrument\\\\shell\\\\open\\\\command' '' '\\\"$INSTDIR\\\\tracker.exe\\\" \\\"%1\\\"'\n"
  "System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'\n")
# Another program may have taken the extensions since: they are removed only
# while they still name ours.
string(CONCAT CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS
  "ReadRegStr $0 SHCTX 'Software\\\\Classes\\\\.pis' ''\n"
  "StrCmp $0 'FMTracker.Song' 0 +2\n"
  "DeleteRegKey SHCTX 'Software\\\\Classes\\\\.pis'\n"
  "ReadRegStr $0 SHCTX 'Software\\\\Classes\\\\.ins' ''\n"
  "StrCmp $0 'FMTracker.Instrument' 0 +2\n"
  "DeleteRegKey SHCTX 'Software\\\\Classes\\\\.ins'\n"
  "DeleteRegKey SHCTX 'Software\\\\Classes\\\\FMTracker.Song'\n"
  "DeleteRegKey SHCTX 'Software\\\\Classes\\\\FMTracker.Instrument'\n"
  "System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'\n"
  # The installation's own key goes later in the uninstaller than these
  # lines; without it here the vendor's key would be left behind empty.
  # Another program of the vendor keeps its key and the vendor's.
  "DeleteRegKey SHCTX 'Software\\\\${CPACK_PACKAGE_VENDOR}\\\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}'\n"
  "DeleteRegKey /ifempty SHCTX 'Software\\\\${CPACK_PACKAGE_VENDOR}'\n")
include(CPack)
