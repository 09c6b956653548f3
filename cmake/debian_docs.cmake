# What the Debian package holds besides the program, made in the build folder: the copyright
# file in Debian's machine-readable format, from LICENSE, and the man page and changelog
# compressed as Debian wants them (gzip -9n: the smallest, with no name or time inside, so that
# two builds give the same bytes).
set(QUORVEL_DEBIAN_DIR "${CMAKE_BINARY_DIR}/debian")

file(READ "${PROJECT_SOURCE_DIR}/LICENSE" licence)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/LICENSE")
if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n+(Permission[^\n]*\n.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE holds no line \"Copyright (c) YEAR HOLDER\" before its terms")
endif()
set(holders "${CMAKE_MATCH_1}")
# The format indents each line of a text by a space and writes an empty line as a dot.
string(REGEX REPLACE "\n\n" "\n.\n" terms "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " terms " ${terms}")
file(CONFIGURE OUTPUT "${QUORVEL_DEBIAN_DIR}/copyright" CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Quorvel
Upstream-Contact: ${CPACK_PACKAGE_CONTACT}

Files: *
Copyright: ${holders}
License: Expat
${terms}
" @ONLY)

find_program(QUORVEL_GZIP gzip REQUIRED)
foreach(source doc/quorvel.1 doc/changelog.Debian)
  get_filename_component(name "${source}" NAME)
  add_custom_command(OUTPUT "${QUORVEL_DEBIAN_DIR}/${name}.gz"
    COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/${source}" "${name}"
    COMMAND "${QUORVEL_GZIP}" -9nf "${name}"
    WORKING_DIRECTORY "${QUORVEL_DEBIAN_DIR}"
    DEPENDS "${PROJECT_SOURCE_DIR}/${source}"
    VERBATIM)
  list(APPEND compressed "${QUORVEL_DEBIAN_DIR}/${name}.gz")
endforeach()
add_custom_target(quorvel_debian_docs ALL DEPENDS ${compressed})

install(FILES "${QUORVEL_DEBIAN_DIR}/quorvel.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${QUORVEL_DEBIAN_DIR}/copyright" "${QUORVEL_DEBIAN_DIR}/changelog.Debian.gz"
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
