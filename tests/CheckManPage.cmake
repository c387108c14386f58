# Renders a manual page with groff's warnings on; any warning, or a page that lacks one of
# the sections every page has, fails.
execute_process(COMMAND ${GROFF} -man -Tutf8 -P-cbu -ww ${PAGE}
  OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "${PAGE}: groff failed (${rc}):\n${warnings}")
endif()
foreach(section NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES)
  string(FIND "${text}" "\n${section}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE}: no section ${section}")
  endif()
endforeach()
string(FIND "${text}" "${PROGRAM}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PAGE}: does not name ${PROGRAM}")
endif()
