# The Debian package of the command: cpack -G DEB in a release build directory gives
# quorvel_VERSION_amd64.deb. Set SOURCE_DATE_EPOCH for a reproducible package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "quorvel developers")
set(CPACK_PACKAGE_CONTACT "quorvel developers <quorvel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "set one property in the system configuration file /etc/default/ovrin")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "quorvel <section> <property> <value> sets one property in /etc/default/ovrin,
seeding a missing file from /opt/config/ovrin.default.ini, prints the section
and rewrites the file in one normalised form. It reads a forgiving INI syntax
(comments, quoted and multi-line values, continued lines, parent sections named
with a dot), never leaves a damaged file, and lets concurrent runs take turns.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "quorvel developers <quorvel@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip-binaries.cmake)
# Only the command's component: the library and its headers are for developers.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};command;/")
include(CPack)
