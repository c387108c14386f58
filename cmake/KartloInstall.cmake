# Install rules, the CMake package, the pkg-config file and the Debian package.
include(CMakePackageConfigHelpers)

set(KARTLO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kartlo)

install(TARGETS kartlo_lib EXPORT KartloTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(header IN LISTS KARTLO_PUBLIC_HEADERS)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/src/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kartlo/${dir})
endforeach()
install(FILES ${KARTLO_GENERATED_INCLUDE}/kartlo/Version.h ${KARTLO_GENERATED_INCLUDE}/kartlo/kartlo.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kartlo)

install(EXPORT KartloTargets NAMESPACE Kartlo:: DESTINATION ${KARTLO_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KartloConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KartloConfig.cmake INSTALL_DESTINATION ${KARTLO_CMAKE_DIR})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KartloConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KartloConfig.cmake ${PROJECT_BINARY_DIR}/KartloConfigVersion.cmake
  DESTINATION ${KARTLO_CMAKE_DIR})

# The pkg-config file finds its prefix from where it lies, so the installed tree may move.
set(pc_up "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
string(REGEX REPLACE "[^/]+" ".." pc_up "${pc_up}")
set(KARTLO_PC_PREFIX "\${pcfiledir}/${pc_up}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/kartlo.pc.in ${PROJECT_BINARY_DIR}/kartlo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kartlo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

get_property(programs GLOBAL PROPERTY KARTLO_PROGRAMS)
foreach(program IN LISTS programs)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB: one package with the programs, their manual pages, the library, its headers,
# the CMake package and the pkg-config file; the shared libraries the programs need are
# found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME kartlo)
set(CPACK_PACKAGE_VENDOR "Kartlo developers")
set(CPACK_PACKAGE_CONTACT "Kartlo developers <kartlo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "Kartlo maps data onto trained Kohonen self-organising maps exactly and fast, trains maps, \
converts data and maps between formats and shows them. The package holds the programs with \
their manual pages and the C++ library with its headers, CMake package and pkg-config file.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cmake, pkg-config, openmpi-bin")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
