# A test step run with cmake -P: runs PROGRAM with the list ARGS and passes when it exits 0 and
# its output matches the regular expression EXPECT; otherwise fails showing the output.
execute_process(COMMAND ${PROGRAM} ${ARGS} RESULT_VARIABLE status OUTPUT_VARIABLE output
                ERROR_VARIABLE errors)
message("${output}${errors}")
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM} exited with ${status}")
endif()
if(NOT output MATCHES "${EXPECT}")
  message(FATAL_ERROR "${PROGRAM} printed no line matching: ${EXPECT}")
endif()
