# Runs PROGRAM on SURFACE three times, with SIZE=VALUEr, SIZE=ABSOLUTE (that
# share of the surface's diagonal, worked out by the test) and SIZE=VALUE,
# and checks from its "Volume:" line that the first two give the same mesh
# and the bare number another: the r suffix acts, and as a share of the
# diagonal.
#   cmake -DPROGRAM=... -DSURFACE=... -DOUT=dir -DSIZE=max_size -DVALUE=0.3 -DABSOLUTE=1.0392304845413265
#         -P check_relative_size.cmake
file(MAKE_DIRECTORY "${OUT}")
set(counts)
foreach(value IN ITEMS "${VALUE}r" "${ABSOLUTE}" "${VALUE}")
  execute_process(COMMAND ${PROGRAM} ${SURFACE} ${OUT}/relative-size.meshb ${SIZE}=${value}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${SIZE}=${value}: exit status ${status}\n${out}${err}")
  endif()
  if(NOT out MATCHES "Volume:([^\n]*) in [0-9.]+ s")
    message(FATAL_ERROR "${SIZE}=${value}: no Volume line\n${out}")
  endif()
  message("${SIZE}=${value}:${CMAKE_MATCH_1}")
  list(APPEND counts "${CMAKE_MATCH_1}")
endforeach()
list(GET counts 0 relative)
list(GET counts 1 absolute)
list(GET counts 2 bare)
if(NOT relative STREQUAL absolute)
  message(FATAL_ERROR "${SIZE}=${VALUE}r is not ${SIZE}=${ABSOLUTE}")
endif()
if(relative STREQUAL bare)
  message(FATAL_ERROR "${SIZE}=${VALUE}r meshes as ${SIZE}=${VALUE}: the suffix is dropped")
endif()
