# Installs the build tree into a scratch prefix, then builds and runs a C
# example against that tree alone, twice: as an outside CMake project
# (tests/install, find_package(Quorvane)) and compiled with the flags of
# pkg-config. Also runs an installed program, which must find the
# libraries from its own place.
#   cmake -DBUILD_DIR=... -DCONFIG=... -DWORK=<scratch> -DSOURCE_DIR=<source root>
#         -DGENERATOR=... -DC_COMPILER=... -DLIBDIR=... -DINCLUDEDIR=... -DBINDIR=... -DDOCDIR=...
#         -DVERSION=x.y.z -DPKG_CONFIG=... -P check_install.cmake
#
# Sanitized builds: the libraries call the sanitizer runtime, so whatever
# links them must link it too (a program that does not stops at start:
# "ASan runtime does not come first in initial library list"). Rather than
# this test passing flags, the installed package says so itself (the
# imported targets carry the sanitizer's link flag, the .pc files put it in
# Libs), so both builds below pass no flag of their own; they only use the
# compiler that built the libraries, since the flag names that compiler's
# runtime.

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}\nfailed (${status}):\n${out}${err}")
  endif()
  set(run_output "${out}${err}" PARENT_SCOPE)
endfunction()

if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config not found (tools/install-deps.sh installs it)")
endif()
set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(config_args "")
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} ${config_args})

# One include folder, versioned library names, the package files.
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
foreach(file IN ITEMS ${INCLUDEDIR}/quorvane.h ${INCLUDEDIR}/quorvane/tetra.h ${INCLUDEDIR}/quorvane/export.h
                      ${LIBDIR}/libquorvane.so.${VERSION} ${LIBDIR}/libquorvane.so.${major} ${LIBDIR}/libquorvane.so
                      ${LIBDIR}/libqv-tetra.so.${VERSION} ${LIBDIR}/cmake/Quorvane/QuorvaneConfig.cmake
                      ${LIBDIR}/cmake/Quorvane/QuorvaneConfigVersion.cmake ${LIBDIR}/pkgconfig/qv-tetra.pc
                      ${DOCDIR}/examples/c/fill_surface.c)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(GLOB stray_headers ${prefix}/${INCLUDEDIR}/*/*/*.h ${prefix}/${INCLUDEDIR}/*/include)
if(stray_headers)
  message(FATAL_ERROR "headers outside include/quorvane/: ${stray_headers}")
endif()

set(example ${prefix}/${DOCDIR}/examples/c/fill_surface.c)
set(surface ${prefix}/${DOCDIR}/examples/data/sphere.mesh)

# The outside CMake project.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install -B ${WORK}/outside -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_BUILD_TYPE=${CONFIG} -DCMAKE_PREFIX_PATH=${prefix}
    -DEXAMPLE=${example})
run(${CMAKE_COMMAND} --build ${WORK}/outside ${config_args})
file(GLOB_RECURSE program ${WORK}/outside/fill_surface)
run(${program} ${surface} ${WORK}/volume.mesh)
if(NOT run_output MATCHES "[1-9][0-9]* tetrahedra")
  message(FATAL_ERROR "find_package build: no tetrahedra:\n${run_output}")
endif()
message("find_package(Quorvane) build: ${run_output}")
file(GLOB_RECURSE program ${WORK}/outside/all_libraries)
run(${program})
message("every imported target: ${run_output}")

# The same example with pkg-config's flags.
set(pc_env ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig)
run(${pc_env} ${PKG_CONFIG} --cflags --libs qv-tetra)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${C_COMPILER} -std=c11 -Wall -Wextra -pedantic -Werror ${example} -o ${WORK}/fill_surface_pc ${flags}
    -Wl,-rpath,${prefix}/${LIBDIR})
run(${WORK}/fill_surface_pc ${surface} ${WORK}/volume_pc.mesh)
if(NOT run_output MATCHES "[1-9][0-9]* tetrahedra")
  message(FATAL_ERROR "pkg-config build: no tetrahedra:\n${run_output}")
endif()
message("pkg-config build (${flags}): ${run_output}")

# An installed program reads the volume back.
run(${prefix}/${BINDIR}/qv-mesh-report ${WORK}/volume.mesh ${WORK}/report)
if(NOT run_output MATCHES "number of tetrahedra : [1-9]")
  message(FATAL_ERROR "installed qv-mesh-report:\n${run_output}")
endif()
# The installed README's links to the pages and the benches' results, and
# the pages' links to each other and to the results, lead to installed files.
file(GLOB pages ${prefix}/${DOCDIR}/README.md ${prefix}/${DOCDIR}/docs/*.md)
foreach(page IN LISTS pages)
  file(READ ${page} text)
  get_filename_component(folder ${page} DIRECTORY)
  string(REGEX MATCHALL "\\]\\(([A-Za-z0-9_./-]+\\.md)(#[^)]*)?\\)" links "${text}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\]\\(([^)#]+).*$" "\\1" target "${link}")
    if(NOT EXISTS ${folder}/${target})
      message(FATAL_ERROR "${page} links to ${target}, which is not installed")
    endif()
  endforeach()
endforeach()
# Every program the pages document is installed.
foreach(program IN ITEMS qv-demo qv-demo-cad-samples qv-tetra-mesh qv-hexa-mesh qv-hybrid-mesh qv-clean qv-mesh-report
                         skarven skarven_mpi qv-lissora druxw drux)
  if(NOT EXISTS ${prefix}/${BINDIR}/${program})
    message(FATAL_ERROR "not installed: ${BINDIR}/${program}")
  endif()
endforeach()
message("installed tree checked")
