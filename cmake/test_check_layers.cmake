# cmake -DSOURCE_DIR=<root> -DWORK_DIR=<scratch> -P test_check_layers.cmake
#
# The layer check itself: a copy of the tree passes, and the same copy with
# an upward include added (the tetra kernel reaching into the session layer
# above it; a library's tests reaching a library above; the test support
# reaching a library's internals) fails, naming that include; so does a
# library folder no rule names, which would otherwise escape the check.

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.c ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.def)
list(FILTER sources EXCLUDE REGEX "^(build[^/]*|\\.[^/]*)/")
foreach(path IN LISTS sources)
  get_filename_component(dir ${path} DIRECTORY)
  file(COPY ${SOURCE_DIR}/${path} DESTINATION ${WORK_DIR}/${dir})
endforeach()
file(COPY ${SOURCE_DIR}/cmake/layers.txt DESTINATION ${WORK_DIR}/cmake)

function(run_check expect_failure)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK_DIR} -P ${SOURCE_DIR}/cmake/check_layers.cmake
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect_failure AND status EQUAL 0)
    message(FATAL_ERROR "the layer check passed a tree with an upward include:\n${out}${err}")
  endif()
  if(NOT expect_failure AND NOT status EQUAL 0)
    message(FATAL_ERROR "the layer check failed the copied tree:\n${out}${err}")
  endif()
  set(check_output "${out}${err}" PARENT_SCOPE)
endfunction()

run_check(FALSE)

set(victim ${WORK_DIR}/tetra/kernel/geometry/renhil.cpp)
file(READ ${victim} text)
file(WRITE ${victim} "#include \"tetra/src/tetra_session.h\"\n${text}")
run_check(TRUE)
if(NOT check_output MATCHES "tetra/kernel/geometry/renhil.cpp: \"tetra/src/tetra_session.h\"")
  message(FATAL_ERROR "the layer check failed without naming the upward include:\n${check_output}")
endif()
file(WRITE ${victim} "${text}")

# A test tree reaching up to a library above its own (lissora's tests into
# adapt's sessions), and the test support reaching into a library.
set(victim ${WORK_DIR}/lissora/tests/lissora_session_test.cpp)
file(READ ${victim} text)
file(WRITE ${victim} "#include \"adapt/src/adp_session.h\"\n${text}")
run_check(TRUE)
if(NOT check_output MATCHES "lissora/tests/lissora_session_test.cpp: \"adapt/src/adp_session.h\" \\(tests of lissora reach up to adapt\\)")
  message(FATAL_ERROR "the layer check passed a test reaching up a layer:\n${check_output}")
endif()
file(WRITE ${victim} "${text}")
set(victim ${WORK_DIR}/testing/capture.cpp)
file(READ ${victim} text)
file(WRITE ${victim} "#include \"tetra/src/tetra_session.h\"\n${text}")
run_check(TRUE)
if(NOT check_output MATCHES "testing/capture.cpp: \"tetra/src/tetra_session.h\"")
  message(FATAL_ERROR "the layer check let the test support include a library's internals:\n${check_output}")
endif()
file(WRITE ${victim} "${text}")

file(WRITE ${WORK_DIR}/adapt/unruled/extra.cpp "#include \"tetra/src/tetra_session.h\"\n")
run_check(TRUE)
if(NOT check_output MATCHES "adapt/unruled/extra.cpp: no rule")
  message(FATAL_ERROR "the layer check passed a folder no rule names:\n${check_output}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "The layer check passes the tree and fails it with an upward include")
