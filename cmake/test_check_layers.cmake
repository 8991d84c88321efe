# cmake -DSOURCE_DIR=<root> -DWORK_DIR=<scratch> -P test_check_layers.cmake
#
# The layer check itself: a copy of the tree passes, and the same copy with
# an upward include added (the tetra kernel reaching into the session layer
# above it; a kernel folder reaching one above it, or a public header of a
# library above; a library's tests reaching a library above; the test
# support reaching a library's internals) fails, naming that include; so
# does a library folder no rule names, which would otherwise escape the
# check.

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

# Adds the include to the file of the copied tree; the check, run once over
# the tree with every such include, must fail naming each of them (EXPECTED,
# a regular expression, after it): the check lists every include against
# the layers, so one run tells what a run for each would.
set(refusals "")
function(expect_refused file include expected what)
  set(victim ${WORK_DIR}/${file})
  file(READ ${victim} text)
  file(WRITE ${victim} "#include \"${include}\"\n${text}")
  list(LENGTH refusals index)
  set(refusal_${index} "${file}: \"${include}\"${expected}" PARENT_SCOPE)
  set(refusal_${index}_what "${what}" PARENT_SCOPE)
  list(APPEND refusals ${index})
  set(refusals ${refusals} PARENT_SCOPE)
endfunction()

expect_refused(tetra/kernel/geometry/renhil.cpp tetra/src/tetra_session.h ""
  "failed without naming the upward include")
# A kernel folder reaching one above it in its library's order, and one
# reaching a public header its line does not allow.
expect_refused(lissora/kernel/surface/lissora_surface.cpp lissora/kernel/field/lissora_field.h ""
  "passed a kernel folder reaching up its library's order")
expect_refused(lissora/kernel/measures/lissora_measures.cpp quorvane/plexura.h ""
  "passed a public header the folder's line does not allow")
# The tetra kernel's lowest folders: the state reaching the messages above
# it, and the geometry reaching the rest of the kernel.
expect_refused(tetra/kernel/state/m_global_sd.cpp tetra/kernel/messages/prierr.h ""
  "passed the tetra state reaching up to the messages")
expect_refused(tetra/kernel/geometry/tet_volume_ratio.cpp tetra/kernel/optimisation/tet_slivers.h ""
  "passed the tetra geometry reaching up to the optimisation")
# skarven's kernel reaching up to its sessions, or to the sequential
# mesher's public header that only its sessions may use.
expect_refused(skarven/kernel/skv_ball.cpp skarven/src/skv_session.h ""
  "passed skarven's kernel reaching up to its sessions")
expect_refused(skarven/kernel/skv_walk.cpp quorvane/tetra.h ""
  "passed a public header skarven's kernel line does not allow")
# The cleaner's mesh reaching up to its cleaning object, and its pools up
# to the session.
expect_refused(cleaner/kernel/mesh/projection.cpp cleaner/kernel/clean/stl_bool.h ""
  "passed a cleaner kernel folder reaching up its library's order")
expect_refused(cleaner/kernel/base/pool.cpp cleaner/src/session.h ""
  "passed a cleaner kernel folder reaching up to its session")
# The hexa kernel's records below its tracked memory, and a stage reaching
# the smoothing above it.
expect_refused(hexa/kernel/records/hex_kernel.h hexa/kernel/memory/hex_memory.h ""
  "passed the hexa records reaching up to the tracked memory")
expect_refused(hexa/kernel/conform/hex_conform.cpp hexa/kernel/smoothing/hex_smoothing.h ""
  "passed a hexa kernel folder reaching up its library's order")
# A test tree reaching up to a library above its own (lissora's tests into
# adapt's sessions), and the test support reaching into a library.
expect_refused(lissora/tests/lissora_session_test.cpp adapt/src/adp_session.h " \\(tests of lissora reach up to adapt\\)"
  "passed a test reaching up a layer")
expect_refused(testing/capture.cpp tetra/src/tetra_session.h "" "let the test support include a library's internals")

# The hybrid kernel: a low folder reaching the working mesh above it, and a
# kernel folder reaching the sessions.
expect_refused(hybrid/kernel/containers/hyb_tables.cpp hybrid/kernel/kmesh/kmesh.h ""
  "passed a hybrid kernel folder reaching up its library's order")
expect_refused(hybrid/kernel/front/hyb_front.cpp hybrid/src/hyb_session.h ""
  "passed a hybrid kernel folder reaching its sessions")

file(WRITE ${WORK_DIR}/adapt/unruled/extra.cpp "#include \"tetra/src/tetra_session.h\"\n")
run_check(TRUE)
foreach(index IN LISTS refusals)
  if(NOT check_output MATCHES "${refusal_${index}}")
    message(FATAL_ERROR "the layer check ${refusal_${index}_what}:\n${check_output}")
  endif()
endforeach()
if(NOT check_output MATCHES "adapt/unruled/extra.cpp: no rule")
  message(FATAL_ERROR "the layer check passed a folder no rule names:\n${check_output}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "The layer check passes the tree and fails it with an upward include")
