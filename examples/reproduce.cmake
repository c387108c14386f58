# Makes the bundled example again and compares both files with the bundled ones:
# examples/iris.dat is data/iris.csv (a header line, four measurements and the species) in the
# data set format, each value as written in the CSV file and the species as the row's label;
# examples/iris-map.net is what kartlo-train makes of iris.dat with the options below.
file(MAKE_DIRECTORY ${WORK})

file(STRINGS ${SOURCE}/../data/iris.csv lines)
list(POP_FRONT lines)  # column names
list(LENGTH lines rows)
set(text "[FormatVersion = 1.0]\n\n[DataSet]\n[Rows = ${rows}]\n[Inputs = 4]\n")
string(APPEND text "[ExpectedOutputs = Labels]\n[GeneratedOutputs = 0]\n[Error = 0]\n\n[Data]\n")
foreach(line IN LISTS lines)
  string(REPLACE "," ";" fields "${line}")
  list(POP_BACK fields species)
  list(JOIN fields " " values)
  string(APPEND text "${values}   [${species} ] \n")
endforeach()
string(APPEND text "[~Data]\n\n[~DataSet]\n")
file(WRITE ${WORK}/iris.dat "${text}")

execute_process(COMMAND ${TRAINER} ${WORK}/iris.dat -o ${WORK}/iris-map.net --grid 6x6
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kartlo-train failed: ${rc}")
endif()
foreach(name iris.dat iris-map.net)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${name} ${SOURCE}/${name}
    RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${name} differs from the bundled file")
  endif()
endforeach()
