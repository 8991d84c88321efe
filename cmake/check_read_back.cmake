# Runs PROGRAM with ARGS (a comma-separated list); it writes MESH and prints
# its counts as "N vertices, N hexahedra, ...". Then the core reads MESH back
# (REPORT, which prints "number of <kind> : N") and each count printed must
# be the count read.
#   cmake -DPROGRAM=... -DARGS=a,b -DMESH=out.mesh -DREPORT=qv-mesh-report -P check_read_back.cmake
string(REPLACE "," ";" args "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${args} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "exit status ${status}")
endif()
execute_process(COMMAND ${REPORT} ${MESH} ${MESH}-report RESULT_VARIABLE status OUTPUT_VARIABLE report
                ERROR_VARIABLE report_err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${MESH} does not read back: ${report}${report_err}")
endif()
set(checked 0)
foreach(kind IN ITEMS vertices triangles tetrahedra hexahedra)
  if(out MATCHES "([0-9]+) ${kind}")
    set(printed ${CMAKE_MATCH_1})
    if(NOT report MATCHES "number of ${kind} : ([0-9]+)" OR NOT CMAKE_MATCH_1 EQUAL printed)
      message(FATAL_ERROR "${printed} ${kind} printed, ${MESH} reads back with ${CMAKE_MATCH_1}:\n${report}")
    endif()
    math(EXPR checked "${checked} + 1")
  endif()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no count printed")
endif()
message("read back with the same ${checked} counts")
