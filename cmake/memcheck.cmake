# Runs PROGRAM under valgrind memcheck with its stdout sent to STDOUT and
# fails unless it ends with EXPECTED_STATUS. Memory errors and definite leaks
# turn the status into 99, so they fail too.
#   cmake -DVALGRIND=... -DPROGRAM=... -DSTDOUT=... -DEXPECTED_STATUS=... -P memcheck.cmake
execute_process(
    COMMAND "${VALGRIND}" --quiet --error-exitcode=99 --leak-check=full
            --errors-for-leak-kinds=definite "${PROGRAM}"
    INPUT_FILE /dev/null
    OUTPUT_FILE "${STDOUT}"
    TIMEOUT 50
    RESULT_VARIABLE status)
if(NOT status STREQUAL EXPECTED_STATUS)
    message(FATAL_ERROR "exit status ${status}, expected ${EXPECTED_STATUS}")
endif()
