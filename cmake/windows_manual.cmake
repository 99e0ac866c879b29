# A manual page as the Windows package's HTML manual: the page with the
# number register windows set to 1, so that its Windows passages (a Command
# Prompt's commands, Windows' folders) stand where the POSIX ones do, made
# HTML by mandoc. The package (cmake/windows_package.cmake) and the test
# WindowsManuals.HoldNoPosixShellCommand both make them so.
#
#   cmake -DMANDOC=mandoc -DSOURCE=doc/bookcat.1 -DOUTPUT=manual/bookcat.html -P windows_manual.cmake
cmake_minimum_required(VERSION 3.20)
file(READ ${SOURCE} page)
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
set(windows_page ${OUTPUT}.1)
file(WRITE ${windows_page} ".nr windows 1\n${page}")
execute_process(COMMAND ${MANDOC} -Thtml -Kutf-8 ${windows_page} OUTPUT_FILE ${OUTPUT}
  RESULT_VARIABLE status)
file(REMOVE ${windows_page})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "mandoc could not format ${SOURCE} (status ${status})")
endif()
