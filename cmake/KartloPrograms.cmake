# kartlo_add_program(NAME [LIBRARIES lib...]): a thin program on the library. Its `main` is
# src/Driver/main/NAME.cpp (it only wires the program's Driver function to the process), its
# manual page man/NAME.1, installed beside it.
function(kartlo_add_program name)
  cmake_parse_arguments(arg "" "" "LIBRARIES" ${ARGN})
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/man/${name}.1)
    message(FATAL_ERROR "program ${name} has no manual page man/${name}.1")
  endif()
  add_executable(${name} ${PROJECT_SOURCE_DIR}/src/Driver/main/${name}.cpp)
  target_link_libraries(${name} PRIVATE kartlo_lib ${arg_LIBRARIES})
  set_property(GLOBAL APPEND PROPERTY KARTLO_PROGRAMS ${name})
endfunction()
