# cmake -DCXX=<compiler> -DSOURCE_DIR=<tree> -DROOTS=<build>/include-roots -DWORK_DIR=<scratch>
#       -P test_include_roots.cmake
#
# The compiler's side of the layers: through a folder's include root a test
# finds its own library, those below it and the test support, and not a
# library above; through a library's own root its sources find their line's
# folders and not the test support or the session layer above a kernel.

cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# expect(<root> <header> <found: TRUE/FALSE>)
function(expect root header found)
  if(NOT EXISTS ${SOURCE_DIR}/${header})
    message(FATAL_ERROR "${header} is not in the tree: the probe would prove nothing")
  endif()
  if(found)
    set(test "!__has_include(\"${header}\")")
    set(what "is not found")
  else()
    set(test "__has_include(\"${header}\")")
    set(what "is found")
  endif()
  set(source ${WORK_DIR}/probe.cpp)
  file(WRITE ${source} "#if ${test}\n#error probe\n#endif\n")
  execute_process(COMMAND ${CXX} -fsyntax-only -I${ROOTS}/${root} ${source}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(SEND_ERROR "through ${root}, ${header} ${what}")
  endif()
endfunction()

expect(folder-tetra tetra/src/input_import.h TRUE)
expect(folder-tetra common/numerics/vec.h TRUE)
expect(folder-tetra testing/capture.h TRUE)
expect(folder-tetra hybrid/src/hyb_driver.h FALSE)
expect(folder-tetra plexura/include/quorvane/plexura.h FALSE)
expect(folder-hybrid hybrid/src/hyb_driver.h TRUE)
expect(folder-hybrid tetra/src/input_import.h TRUE)
expect(folder-hybrid cleaner/src/session.h FALSE)
expect(folder-testing core/port/core_banner_port.h TRUE)
expect(folder-testing tetra/src/input_import.h FALSE)
expect(qv_tetra_objects tetra/kernel/mesh/tet_insert.h TRUE)
expect(qv_tetra_objects testing/capture.h FALSE)
expect(qv_hexa_kernel hexa/src/hexa_session.h FALSE)
