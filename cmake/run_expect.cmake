# Runs PROGRAM with ARGS (a comma-separated list) and checks its exit status
# (EXPECT_STATUS) and, when given, that its standard error matches the
# regular expression EXPECT_ERR: a failure must be a clear message and a
# chosen status, never a crash.
#   cmake -DPROGRAM=... -DARGS=a,b -DEXPECT_STATUS=1 [-DEXPECT_ERR=regex] -P run_expect.cmake
string(REPLACE "," ";" args "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${args} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT status STREQUAL "${EXPECT_STATUS}")
  message(FATAL_ERROR "exit status ${status}, expected ${EXPECT_STATUS}")
endif()
if(DEFINED EXPECT_ERR AND NOT err MATCHES "${EXPECT_ERR}")
  message(FATAL_ERROR "standard error does not match '${EXPECT_ERR}'")
endif()
