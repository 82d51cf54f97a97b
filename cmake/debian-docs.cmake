# CPack pre-build script: adds Debian's copyright file and changelog to the
# staged .deb (Debian requires both in /usr/share/doc/<package>/).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(doc "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")

file(READ "${CPACK_TOOLS_SOURCE_DIR}/LICENSE" licence)
file(WRITE "${doc}/copyright"
  "${CPACK_PACKAGE_NAME}: the programs tolvane and vintor, their manual pages\n"
  "and documentation. All of it is under the licence below.\n\n${licence}")

# gzip -n: no name or time in the header, so the package is reproducible.
execute_process(
  COMMAND "${CPACK_TOOLS_GZIP}" -9 -n -c "${CPACK_TOOLS_SOURCE_DIR}/cmake/debian-changelog"
  OUTPUT_FILE "${doc}/changelog.gz"
  COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${doc}/copyright" "${doc}/changelog.gz"
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
