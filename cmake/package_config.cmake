# Read by cpack for each package it makes. The .deb's version is the program's and the
# revision of the latest entry in doc/changelog.Debian, which it ships, so that entry must be
# for this version.
if(CPACK_GENERATOR STREQUAL "DEB")
  file(STRINGS "${CPACK_QUORVEL_DEBIAN_CHANGELOG}" latest LIMIT_COUNT 1)
  string(REPLACE "." "\\." version "${CPACK_PACKAGE_VERSION}")
  if(NOT latest MATCHES "^quorvel \\(${version}-([0-9]+)\\) ")
    message(FATAL_ERROR "The latest entry of ${CPACK_QUORVEL_DEBIAN_CHANGELOG} is not for "
                        "version ${CPACK_PACKAGE_VERSION}: ${latest}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_RELEASE "${CMAKE_MATCH_1}")
endif()
