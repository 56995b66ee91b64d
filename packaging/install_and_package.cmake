# Installation (cmake --install, make install PREFIX=...) and the Debian
# package (make package, through CPack). Every version shown comes from
# PROJECT_VERSION.
include(GNUInstallDirs)

configure_file(${PROJECT_SOURCE_DIR}/docs/dunerise.1.in ${PROJECT_BINARY_DIR}/dunerise.1 @ONLY)
install(TARGETS dunerise RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/dunerise.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dunerise)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(DUNERISE_PACKAGE_CONTACT "dunerise developers <dunerise@example.org>" CACHE STRING
    "Maintainer of the Debian package: name <address>")
set(CPACK_PACKAGE_CONTACT "${DUNERISE_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turns tangent-space normal maps into depth in their alpha channel")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Integrates the slopes of a normal map with a multigrid Poisson solver and\n stores the surface, one byte per pixel, in the alpha channel of a TGA image,\n and on request as a 16-bit grey PNG height file beside it (or a 32-bit float\n OpenEXR one). Converts single PNG (8 and 16 bits), TGA, JPEG and DDS files\n and zip archives (.pk4) of textures, where the depth also goes into the\n matching diffuse and specular maps.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The runtime libraries (libjpeg, zlib, the C++ runtime) as
# dpkg-shlibdeps finds them in the binary.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Directories the package shares with the system belong to root, 0755.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

string(TIMESTAMP PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
# The copyright file (Debian's machine-readable format) takes the holder and
# the licence's text from LICENSE: its lines indented by one space, its empty
# lines written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" copyright_line "${license}")
set(DUNERISE_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${license}" "Permission is hereby granted" permission)
if(NOT DUNERISE_COPYRIGHT OR permission EQUAL -1)
  message(FATAL_ERROR "LICENSE lacks the copyright line or the permission notice")
endif()
string(SUBSTRING "${license}" ${permission} -1 license)
string(STRIP "${license}" license)
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " DUNERISE_LICENSE_TEXT " ${license}")
# The version of the zlib source minizip was built from, where
# scripts/debian-source.sh unpacked it for this build.
set(DUNERISE_MINIZIP_ORIGIN "")
string(FIND "${DUNERISE_MINIZIP_SOURCE}" "${CMAKE_BINARY_DIR}/sources/" in_build)
if(in_build EQUAL 0 AND EXISTS ${CMAKE_BINARY_DIR}/sources/zlib.version)
  file(STRINGS ${CMAKE_BINARY_DIR}/sources/zlib.version zlib_version REGEX "^version ")
  string(REPLACE "version " " " DUNERISE_MINIZIP_ORIGIN "${zlib_version}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/finish_package_tree.cmake.in
               ${PROJECT_BINARY_DIR}/packaging/finish_package_tree.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/packaging/finish_package_tree.cmake)

include(CPack)
