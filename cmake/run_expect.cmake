# Runs PROGRAM with ARGS (a comma-separated list) and checks its exit status
# (EXPECT_STATUS) and, when given, that its standard error matches the
# regular expression EXPECT_ERR, and its standard output and error together
# EXPECT_ANY: a failure must be a clear message and a chosen status, never a
# crash.
#   cmake -DPROGRAM=... -DARGS=a,b -DEXPECT_STATUS=1 [-DEXPECT_ERR=regex] [-DEXPECT_ANY=regex]
#         [-DWORKDIR=dir] [-DKEEP=f1,f2] [-DFOLDER=dir] -P run_expect.cmake
# KEEP: files given a line of their own before the run, which must hold it
# byte for byte after it. FOLDER: a folder the run must leave with the same
# entries (no temporary, no partial file).
string(REPLACE "," ";" args "${ARGS}")
string(REPLACE "," ";" keep "${KEEP}")
if(NOT DEFINED WORKDIR)
  set(WORKDIR ".")
endif()
foreach(file IN LISTS keep)
  file(WRITE "${file}" "kept: ${file}\n")
endforeach()
if(DEFINED FOLDER)
  file(GLOB before RELATIVE "${FOLDER}" "${FOLDER}/*" "${FOLDER}/.*")
endif()
execute_process(COMMAND ${PROGRAM} ${args} WORKING_DIRECTORY "${WORKDIR}" RESULT_VARIABLE status
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT status STREQUAL "${EXPECT_STATUS}")
  message(FATAL_ERROR "exit status ${status}, expected ${EXPECT_STATUS}")
endif()
if(DEFINED EXPECT_ERR AND NOT err MATCHES "${EXPECT_ERR}")
  message(FATAL_ERROR "standard error does not match '${EXPECT_ERR}'")
endif()
if(DEFINED EXPECT_ANY AND NOT "${out}${err}" MATCHES "${EXPECT_ANY}")
  message(FATAL_ERROR "the output does not match '${EXPECT_ANY}'")
endif()
foreach(file IN LISTS keep)
  file(READ "${file}" now)
  if(NOT now STREQUAL "kept: ${file}\n")
    message(FATAL_ERROR "${file} changed")
  endif()
endforeach()
if(DEFINED FOLDER)
  file(GLOB after RELATIVE "${FOLDER}" "${FOLDER}/*" "${FOLDER}/.*")
  if(NOT "${after}" STREQUAL "${before}")
    message(FATAL_ERROR "${FOLDER} held ${before}, now ${after}")
  endif()
endif()
