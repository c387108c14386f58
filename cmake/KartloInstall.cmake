# Install rules, the CMake package, the pkg-config file and the Debian package.
include(CMakePackageConfigHelpers)

set(KARTLO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kartlo)

# Three components, one Debian package each: "programs" (the programs without MPI, their
# manual pages), "mpi" (kartlo-train on MPI, as kartlo-train-mpi) and "dev" (the library, its
# headers, the CMake package and the pkg-config file).
install(TARGETS kartlo_lib EXPORT KartloTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dev)
foreach(header IN LISTS KARTLO_PUBLIC_HEADERS)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/src/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kartlo/${dir} COMPONENT dev)
endforeach()
install(FILES ${KARTLO_GENERATED_INCLUDE}/kartlo/Version.h ${KARTLO_GENERATED_INCLUDE}/kartlo/kartlo.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kartlo COMPONENT dev)

install(EXPORT KartloTargets NAMESPACE Kartlo:: DESTINATION ${KARTLO_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KartloConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KartloConfig.cmake INSTALL_DESTINATION ${KARTLO_CMAKE_DIR})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KartloConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KartloConfig.cmake ${PROJECT_BINARY_DIR}/KartloConfigVersion.cmake
  DESTINATION ${KARTLO_CMAKE_DIR} COMPONENT dev)

# The pkg-config file finds its prefix from where it lies, so the installed tree may move.
set(pc_up "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
string(REGEX REPLACE "[^/]+" ".." pc_up "${pc_up}")
set(KARTLO_PC_PREFIX "\${pcfiledir}/${pc_up}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/kartlo.pc.in ${PROJECT_BINARY_DIR}/kartlo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kartlo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT dev)

get_property(programs GLOBAL PROPERTY KARTLO_PROGRAMS)
foreach(program IN LISTS programs)
  if(program STREQUAL "kartlo-train" AND KARTLO_MPI)
    # Without MPI under its own name; on MPI apart, for those who install MPI.
    install(PROGRAMS $<TARGET_FILE:kartlo-train-serial> DESTINATION ${CMAKE_INSTALL_BINDIR}
      RENAME kartlo-train COMPONENT programs)
    install(PROGRAMS $<TARGET_FILE:kartlo-train> DESTINATION ${CMAKE_INSTALL_BINDIR}
      RENAME kartlo-train-mpi COMPONENT mpi)
    # Its manual page is kartlo-train's.
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/man/kartlo-train-mpi.1
      CONTENT ".so man1/kartlo-train.1\n")
    install(FILES ${PROJECT_BINARY_DIR}/man/kartlo-train-mpi.1
      DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT mpi)
  else()
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT programs)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT programs)

# cpack -G DEB: a package per component, as Debian splits a library with programs: kartlo
# (the programs and manual pages, without MPI), kartlo-mpi (kartlo-train-mpi, on MPI) and
# libkartlo-dev (the library, its headers, the CMake package and the pkg-config file). The
# shared libraries each package's programs need are found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME kartlo)
set(CPACK_PACKAGE_VENDOR "Kartlo developers")
set(CPACK_PACKAGE_CONTACT "Kartlo developers <kartlo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs dev)
if(KARTLO_MPI)
  list(APPEND CPACK_COMPONENTS_ALL mpi)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# Each package's description: the summary above, then its own text.

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME kartlo)
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION
  "Kartlo maps data onto trained Kohonen self-organising maps exactly and fast, trains maps,
converts data and maps between formats and shows them. This package holds the programs and
their manual pages; kartlo-train here runs on the threads of one machine (kartlo-mpi trains
on MPI).")

set(CPACK_DEBIAN_MPI_PACKAGE_NAME kartlo-mpi)
set(CPACK_DEBIAN_MPI_PACKAGE_SECTION science)
set(CPACK_COMPONENT_MPI_DEPENDS programs)
set(CPACK_DEBIAN_MPI_PACKAGE_SUGGESTS "openmpi-bin")
set(CPACK_COMPONENT_MPI_DESCRIPTION
  "kartlo-train-mpi is kartlo-train built on MPI: `mpirun -np N kartlo-train-mpi ...` trains one
map on N processes, the same map to the byte as kartlo-train's.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libkartlo-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "cmake, pkg-config")
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "The Kartlo library (static), its headers, its CMake package (find_package(Kartlo)) and its
pkg-config file (kartlo).")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
