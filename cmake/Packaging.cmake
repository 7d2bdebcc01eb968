# What `cmake --install` puts where, and how CPack wraps it: a Debian package
# on Linux (scripts/package), a zip on Windows (scripts/package --windows).
# Only the program people run is installed, never its test-CA twin, the
# tools or the tests.

# Debian's folder names: the documentation goes to share/doc/qbt-companion,
# named after the program, not after the CMake project.
set(CMAKE_INSTALL_DOCDIR share/doc/qbt-companion CACHE PATH "Documentation folder")
include(GNUInstallDirs)

set(QBT_PACKAGE_NAME qbt-companion)
set(QBT_PACKAGE_SUMMARY "companion program for the Quorbit addon of WoW Forever")
# Who answers for the package, in the form "Name <address>".
set(QBT_PACKAGE_MAINTAINER "Quorbit Companion maintainers <maintainers@quorbit.invalid>"
    CACHE STRING "Maintainer of the packages")

# The licence. No LICENSE file has been chosen yet: until there is one, the
# packages carry a notice that says so. QBT_LICENSE_NAME is the short name
# the Debian copyright file gives it (for example "MIT" or "GPL-3+").
set(QBT_LICENSE_FILE ${PROJECT_SOURCE_DIR}/LICENSE CACHE FILEPATH "Text of the licence")
set(QBT_LICENSE_NAME "unsettled" CACHE STRING "Short name of the licence")
set(QBT_COPYRIGHT "2026 the Quorbit Companion authors" CACHE STRING "Copyright years and holders")
if(EXISTS ${QBT_LICENSE_FILE})
  file(READ ${QBT_LICENSE_FILE} qbt_license_text)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QBT_LICENSE_FILE})
else()
  message(STATUS "No licence file at ${QBT_LICENSE_FILE}: the packages say the licence is not settled")
  set(qbt_license_text "The licence of Quorbit Companion is not settled yet.\n")
endif()

# Writes `text` to `path` with each line ending as `newline` ("\n" or
# "\r\n").
function(qbt_write_text path text newline)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "${newline}" text "${text}")
  file(WRITE ${path} "${text}")
endfunction()

set(qbt_package_files ${PROJECT_BINARY_DIR}/package-files)

if(WIN32)
  # The zip holds the program, README.txt, LICENSE.txt and
  # THIRD-PARTY-NOTICES.txt (with the licence of the libcurl linked into the
  # program) side by side, with Windows line ends so that Notepad shows the
  # lines.
  install(TARGETS qbt-companion RUNTIME DESTINATION .)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/third-party-notices.txt)
  file(READ ${PROJECT_SOURCE_DIR}/README.md qbt_readme_text)
  file(READ ${PROJECT_SOURCE_DIR}/docs/third-party-notices.txt qbt_third_party_text)
  qbt_write_text(${qbt_package_files}/README.txt "${qbt_readme_text}" "\r\n")
  qbt_write_text(${qbt_package_files}/LICENSE.txt "${qbt_license_text}" "\r\n")
  get_filename_component(qbt_curl_licence ${CURL_INCLUDE_DIR}/../COPYING ABSOLUTE)
  if(NOT EXISTS ${qbt_curl_licence})
    message(FATAL_ERROR "no curl licence at ${qbt_curl_licence}; run scripts/build-curl-mingw")
  endif()
  file(READ ${qbt_curl_licence} qbt_curl_licence_text)
  qbt_write_text(${qbt_package_files}/THIRD-PARTY-NOTICES.txt
                 "${qbt_third_party_text}\n${qbt_curl_licence_text}" "\r\n")
  install(FILES ${qbt_package_files}/README.txt ${qbt_package_files}/LICENSE.txt
                ${qbt_package_files}/THIRD-PARTY-NOTICES.txt DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${QBT_PACKAGE_NAME}-${PROJECT_VERSION}-windows-x86_64)
  # No folder around the files: Explorer's "Extract All" makes one itself.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  install(TARGETS qbt-companion RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # The man page, compressed as Debian wants it: best compression, and -n
  # so that the file carries no name or time and every build is the same.
  find_program(QBT_GZIP gzip REQUIRED)
  set(qbt_man_page ${qbt_package_files}/qbt-companion.1.gz)
  add_custom_command(OUTPUT ${qbt_man_page}
    COMMAND ${QBT_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/docs/qbt-companion.1 > ${qbt_man_page}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/qbt-companion.1
    COMMENT "Compressing the man page")
  add_custom_target(qbt_man_page ALL DEPENDS ${qbt_man_page})
  install(FILES ${qbt_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # The documentation folder: the README; in Debian's machine-readable form
  # the copyright and licence (a licence's blank lines become " ."); and
  # changelog.gz, which Debian wants in every package. The package is made
  # here, not from a Debian source package, so Debian calls it native and
  # the changelog has one entry, for this version; its date is the time of
  # the configure step, or SOURCE_DATE_EPOCH when that is set.
  string(REGEX REPLACE "\n+$" "" qbt_license_lines "${qbt_license_text}")
  string(REPLACE "\n" "\n " qbt_license_lines " ${qbt_license_lines}")
  # Twice: two blank lines in a row share a line feed, so one pass marks
  # only every other one.
  string(REGEX REPLACE "\n +\n" "\n .\n" qbt_license_lines "${qbt_license_lines}")
  string(REGEX REPLACE "\n +\n" "\n .\n" qbt_license_lines "${qbt_license_lines}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${qbt_package_files}/copyright @ONLY)
  string(TIMESTAMP qbt_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${qbt_package_files}/changelog @ONLY)
  set(qbt_changelog ${qbt_package_files}/changelog.gz)
  add_custom_command(OUTPUT ${qbt_changelog}
    COMMAND ${QBT_GZIP} -9 -n -c ${qbt_package_files}/changelog > ${qbt_changelog}
    DEPENDS ${qbt_package_files}/changelog)
  add_custom_target(qbt_changelog ALL DEPENDS ${qbt_changelog})
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${qbt_package_files}/copyright ${qbt_changelog}
                ${PROJECT_SOURCE_DIR}/docs/third-party-notices.txt
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The systemd user unit, for players to copy and adapt (README.md says how).
  install(FILES ${PROJECT_SOURCE_DIR}/contrib/qbt-companion.service
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # qbt-companion_<version>_amd64.deb, the dependencies as dpkg-shlibdeps
  # finds them in the program.
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QBT_PACKAGE_MAINTAINER})
endif()

set(CPACK_PACKAGE_NAME ${QBT_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QBT_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${QBT_PACKAGE_SUMMARY})
set(CPACK_PACKAGE_DESCRIPTION
    "A console program that runs beside the game World of Warcraft (WoW Forever
edition) for the Quorbit addon. By default it only checks that the game and
the addon are installed. With --download-packs it installs newer shared
timetable data from an HTTPS server as a generated addon; with --share it
uploads the walks, timings and trouble notes the addon saved, never sending a
record twice; --watch repeats this every 5 seconds.")
# The packages ship the program without its debugging information.
set(CPACK_STRIP_FILES ON)
# The build folder holds the package; CPack's own work stays in its folder.
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR})
include(CPack)
