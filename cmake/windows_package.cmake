# What a Windows user gets, included by CMakeLists.txt in the Windows build
# in place of the Debian package's part. One folder: the three programs at
# its top, README.txt (doc/windows/README.txt, Chinese and English),
# LICENSE.txt, the manuals as HTML in manual/ and manual/zh_CN/ (mandoc from
# doc/*.1 and doc/zh_CN/*.1 with their Windows passages, by
# cmake/windows_manual.cmake), and the companions' message catalogues in
# locale/ (CMakeLists.txt sets the install folders so, before
# GNUInstallDirs). `cpack` in the build folder writes it twice:
#
#   bookcat-<version>-win64.zip   the folder, zipped
#   bookcat-<version>-win64.exe   an NSIS installer (Debian's nsis, makensis)
#
# The installer puts the folder in Program Files and a Start menu shortcut
# that starts bookcat in the installing user's Documents\bookcat, which it
# makes (and its uninstaller leaves, with the catalogue in it).

find_program(MANDOC_PROGRAM mandoc REQUIRED)

# The manual page SOURCE (under doc/) as the Windows HTML manual at PAGE
# (under manual/), in the build folder and in the package.
set(BOOKCAT_MANUALS_HTML)
function(bookcat_manual_html source page)
  set(html ${CMAKE_CURRENT_BINARY_DIR}/${page})
  get_filename_component(folder ${page} DIRECTORY)
  add_custom_command(OUTPUT ${html}
    COMMAND ${CMAKE_COMMAND} -DMANDOC=${MANDOC_PROGRAM} -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/${source}
      -DOUTPUT=${html} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/windows_manual.cmake
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/windows_manual.cmake
    VERBATIM)
  install(FILES ${html} DESTINATION ${folder})
  set(BOOKCAT_MANUALS_HTML ${BOOKCAT_MANUALS_HTML} ${html} PARENT_SCOPE)
endfunction()
foreach(program IN LISTS BOOKCAT_PROGRAMS)
  install(TARGETS ${program} RUNTIME DESTINATION .)
  bookcat_manual_html(doc/${program}.1 manual/${program}.html)
  bookcat_manual_html(doc/zh_CN/${program}.1 manual/zh_CN/${program}.html)
endforeach()
add_custom_target(bookcat_manuals_html ALL DEPENDS ${BOOKCAT_MANUALS_HTML})

# Text files as Notepad opens them on every Windows: CR LF line ends and
# UTF-8 with its byte order mark, so that the Chinese is not read in the
# ANSI code page. Written when the build folder is configured, and again
# when the source changes.
string(ASCII 239 187 191 BOOKCAT_UTF8_BOM)
function(bookcat_windows_text source output)
  file(READ ${source} text)
  string(CONFIGURE "${text}" text @ONLY)
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${output} "${BOOKCAT_UTF8_BOM}${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
bookcat_windows_text(${CMAKE_CURRENT_SOURCE_DIR}/doc/windows/README.txt ${CMAKE_CURRENT_BINARY_DIR}/README.txt)
bookcat_windows_text(${CMAKE_CURRENT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt DESTINATION .)

# The values below reach cpack as written (NSIS lines hold quotes and
# backslashes).
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME bookcat)
set(CPACK_PACKAGE_VENDOR bookcat)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "library book catalogue in a text console")
set(CPACK_PACKAGE_INSTALL_DIRECTORY bookcat)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY bookcat)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt)
set(CPACK_STRIP_FILES ON)

set(CPACK_NSIS_PACKAGE_NAME "bookcat ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "bookcat ${PROJECT_VERSION}")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
# A 64-bit installer, for the 64-bit programs it installs (and for wine64,
# which runs no 32-bit program without Debian's i386 architecture).
set(CPACK_NSIS_DEFINES "  Target amd64-unicode")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# The shortcut's working folder is $OUTPATH when it is made. $DOCUMENTS is
# the installing user's (SetShellVarContext current), and the shortcut goes
# into that user's Start menu beside it, whatever context the installer
# runs in for everyone (all users when run as an administrator), which is
# taken back afterwards ($SV_ALLUSERS says which). The uninstaller removes
# the shortcut from the same place, asking the account type as the
# installer did, and leaves the folder and the catalogue in it.
set(CPACK_NSIS_CREATE_ICONS_EXTRA [[
  SetShellVarContext current
  CreateDirectory "$DOCUMENTS\bookcat"
  CreateDirectory "$SMPROGRAMS\$STARTMENU_FOLDER"
  SetOutPath "$DOCUMENTS\bookcat"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\bookcat.lnk" "$INSTDIR\bookcat.exe"
  SetOutPath "$INSTDIR"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\bookcat manual.lnk" "$INSTDIR\manual\bookcat.html"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\bookcat manual (Chinese).lnk" "$INSTDIR\manual\zh_CN\bookcat.html"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\README.lnk" "$INSTDIR\README.txt"
  StrCmp $SV_ALLUSERS "AllUsers" 0 +2
    SetShellVarContext all
]])
set(CPACK_NSIS_DELETE_ICONS_EXTRA [[
  SetShellVarContext current
  Delete "$SMPROGRAMS\$MUI_TEMP\bookcat.lnk"
  Delete "$SMPROGRAMS\$MUI_TEMP\bookcat manual.lnk"
  Delete "$SMPROGRAMS\$MUI_TEMP\bookcat manual (Chinese).lnk"
  Delete "$SMPROGRAMS\$MUI_TEMP\README.lnk"
  RMDir "$SMPROGRAMS\$MUI_TEMP"
  UserInfo::GetAccountType
  Pop $0
  StrCmp $0 "Admin" 0 +2
    SetShellVarContext all
  StrCmp $0 "Power" 0 +2
    SetShellVarContext all
]])
include(CPack)
