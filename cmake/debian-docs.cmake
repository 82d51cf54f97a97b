# CPack pre-build script for the .deb: what Debian asks of a package beyond the
# plain install. A copyright file and a changelog in /usr/share/doc/<package>/,
# and binaries without the compiler's .comment and .note sections (as Debian's
# own packaging strips them).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(usr "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${usr}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")

file(READ "${CPACK_TOOLS_SOURCE_DIR}/LICENSE" licence)
file(WRITE "${doc}/copyright"
  "${CPACK_PACKAGE_NAME}: the programs tolvane and vintor, their manual pages\n"
  "and documentation. All of it is under the licence below.\n\n${licence}")

# The changelog is signed by the package's maintainer, whoever builds it.
file(READ "${CPACK_TOOLS_SOURCE_DIR}/cmake/debian-changelog" changelog)
string(REPLACE "@MAINTAINER@" "${CPACK_TOOLS_MAINTAINER}" changelog "${changelog}")
file(WRITE "${CPACK_TOPLEVEL_DIRECTORY}/changelog" "${changelog}")
# gzip -n: no name or time in the header, so the package is reproducible.
execute_process(
  COMMAND "${CPACK_TOOLS_GZIP}" -9 -n -c "${CPACK_TOPLEVEL_DIRECTORY}/changelog"
  OUTPUT_FILE "${doc}/changelog.gz"
  COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${doc}/copyright" "${doc}/changelog.gz"
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

foreach(program tolvane vintor)
  execute_process(
    COMMAND "${CPACK_TOOLS_STRIP}" --remove-section=.comment --remove-section=.note
            "${usr}/bin/${program}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
