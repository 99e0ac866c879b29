# What `cmake --install build` and the Debian package hold, included by
# CMakeLists.txt in the Linux build: each program of BOOKCAT_PROGRAMS and
# its manual page doc/<program>.1 in place, with its Simplified Chinese
# translation doc/zh_CN/<program>.1 under the zh_CN manual path (what
# `man -L zh_CN` reads), the pages compressed as Debian wants them, with
# the licence, the copyright file and the changelog. `cpack -G DEB` in the
# build folder writes the package (scripts/package.sh).

find_program(GZIP_PROGRAM gzip REQUIRED)
# gzip -n keeps the name and time out of the archive, so that the same source
# gives the same package.
function(bookcat_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
endfunction()
set(BOOKCAT_GZIPPED)
foreach(program IN LISTS BOOKCAT_PROGRAMS)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1.gz)
    bookcat_gzip(${CMAKE_CURRENT_SOURCE_DIR}/doc/${program}.1 ${page})
    list(APPEND BOOKCAT_GZIPPED ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    set(page ${CMAKE_CURRENT_BINARY_DIR}/man/zh_CN/${program}.1.gz)
    bookcat_gzip(${CMAKE_CURRENT_SOURCE_DIR}/doc/zh_CN/${program}.1 ${page})
    list(APPEND BOOKCAT_GZIPPED ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/zh_CN/man1)
  endif()
endforeach()
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/man ${CMAKE_CURRENT_BINARY_DIR}/man/zh_CN)

# Who answers for the package: set once here, used by the package's control
# file and its changelog.
set(BOOKCAT_MAINTAINER "bookcat maintainers <maintainers@users.noreply.c-seed-4838ee00.example>" CACHE STRING
  "Maintainer named in the Debian package and its changelog")
configure_file(doc/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
bookcat_gzip(${CMAKE_CURRENT_BINARY_DIR}/changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
list(APPEND BOOKCAT_GZIPPED ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_target(bookcat_documents ALL DEPENDS ${BOOKCAT_GZIPPED})
set(BOOKCAT_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/bookcat)
install(FILES doc/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${BOOKCAT_DOCDIR})

# `cpack -G DEB` in the build folder writes bookcat_<version>_<arch>.deb, the
# version being the project's above. dpkg-shlibdeps declares the libraries
# the programs link (libgcrypt20, libcrypt1, libtinfo6, libcsv3, ...) as
# dependencies.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bookcat)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${BOOKCAT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BOOKCAT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "library book catalogue in a text console")
set(CPACK_PACKAGE_DESCRIPTION
  "bookcat keeps a small library's catalogue of books in a text console.\n"
  "A librarian unlocks it with a password and works from a numbered menu in\n"
  "Simplified Chinese: enter books, list them, look them up by exact title or\n"
  "author, delete one by its registration number. The catalogue is text.txt in\n"
  "the folder bookcat is started in, and every change is written at once.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
