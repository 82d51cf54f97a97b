# Install rules, manual pages and packages (CPack): a .deb and a source
# tarball on Linux, a .zip in the Windows cross build.
include(GNUInstallDirs)

# The version is written by hand in project() and at the top of the package's
# changelog, which must agree; the programs and the tests take it from the build.
file(STRINGS cmake/debian-changelog _tools_changelog_top LIMIT_COUNT 1)
if(NOT _tools_changelog_top MATCHES "^tolvane-vintor \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian-changelog begins with \"${_tools_changelog_top}\": "
    "add an entry for ${PROJECT_VERSION} at its top")
endif()

set(TOOLS_PACKAGE_NAME tolvane-vintor)
set(TOOLS_PACKAGE_MAINTAINER "The tolvane and vintor developers <tolvane-vintor@localhost>"
  CACHE STRING "Maintainer field of the Debian package: \"Name <address>\"")

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # A portable zip: unpacked, its folder holds the two programs beside their
  # readme and licence, ready to be put on PATH; a bin/ inside would only add a
  # step. LICENSE gets .txt so that a double click opens it.
  install(TARGETS tolvane vintor RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  # The benchmark's chart, where the readme's link finds it.
  install(FILES bench/chart.svg DESTINATION bench)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
else()
  # Both pages come from one template; the profile's values fill it.
  find_program(TOOLS_GZIP gzip REQUIRED)
  set(_tools_man_pages)
  foreach(TOOL tolvane vintor)
    if(TOOL STREQUAL "tolvane")
      set(ALGORITHM SHA1)
      set(ALGORITHM_NAME SHA-1)
      set(ALGORITHM_STANDARD "FIPS 180-4")
      set(DIGEST_HEX_DIGITS 40)
      set(OTHER_TOOL vintor)
      set(GNU_TOOL sha1sum)
      set(OTHER_ALGORITHM MD5)
    else()
      set(ALGORITHM MD5)
      set(ALGORITHM_NAME MD5)
      set(ALGORITHM_STANDARD "RFC 1321")
      set(DIGEST_HEX_DIGITS 32)
      set(OTHER_TOOL tolvane)
      set(GNU_TOOL md5sum)
      set(OTHER_ALGORITHM SHA1)
    endif()
    string(TOUPPER ${TOOL} TOOL_UPPER)
    configure_file(doc/man.1.in doc/${TOOL}.1 @ONLY)
    # gzip -n leaves out name and time, so the page is the same on every build.
    add_custom_command(OUTPUT doc/${TOOL}.1.gz
      COMMAND ${TOOLS_GZIP} -9 -n -c doc/${TOOL}.1 > doc/${TOOL}.1.gz
      DEPENDS ${PROJECT_BINARY_DIR}/doc/${TOOL}.1
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
      COMMENT "Compressing the manual page of ${TOOL}")
    list(APPEND _tools_man_pages ${PROJECT_BINARY_DIR}/doc/${TOOL}.1.gz)
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${_tools_man_pages})

  install(TARGETS tolvane vintor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${_tools_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md LICENSE
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TOOLS_PACKAGE_NAME})
  # The benchmark's chart, where the readme's link finds it.
  install(FILES bench/chart.svg DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TOOLS_PACKAGE_NAME}/bench)
endif()

set(CPACK_PACKAGE_NAME ${TOOLS_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "The tolvane and vintor developers")
set(CPACK_PACKAGE_CONTACT "${TOOLS_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print or check SHA-1 (tolvane) and MD5 (vintor) checksums")
# Lines of at most 80 characters, as Debian wants them; CPack indents them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Two command-line checksum programs built from one source: tolvane computes\n"
  "and verifies SHA-1 digests, vintor MD5 digests, of files named on the\n"
  "command line, in name lists or in checksum files.\n"
  "Their output to files and pipes is UTF-16LE with a byte-order mark and\n"
  "CR LF line ends, as on Windows, where the same programs run; name lists and\n"
  "checksum files are read as UTF-16LE, or as UTF-8 where they are recognised\n"
  "as such. File names that are not UTF-8 are carried without loss.\n"
  "The digests come from OpenSSL's libcrypto.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_STRIP_FILES ON)

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOOLS_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends comes from the libraries the programs load (dpkg-shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Debian wants a copyright file and a changelog in the package's doc folder,
  # and binaries stripped of the compiler's notes; a pre-build script does
  # both, so that a plain install stays as it is.
  set(CPACK_TOOLS_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
  set(CPACK_TOOLS_GZIP "${TOOLS_GZIP}")
  set(CPACK_TOOLS_STRIP "${CMAKE_STRIP}")
  set(CPACK_TOOLS_MAINTAINER "${TOOLS_PACKAGE_MAINTAINER}")
  set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/debian-docs.cmake")
endif()

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "${TOOLS_PACKAGE_NAME}-${PROJECT_VERSION}")
# The tree as committed: no git data, build folders or benchmark output.
# CPack matches these against absolute paths, so they are anchored at the
# source folder (its regex characters bracketed) and use no backslashes,
# which the generated CPack file would need doubled.
string(REGEX REPLACE "([.+*?()|$])" "[\\1]" _tools_source_re "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES
  "^${_tools_source_re}/[.]git(/|$)"
  "^${_tools_source_re}/build[^/]*/"
  "^${_tools_source_re}/bench/out/"
  "~$")

include(CPack)
