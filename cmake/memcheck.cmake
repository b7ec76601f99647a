# Runs PROGRAM on its own, then under valgrind memcheck, both with stdin from
# /dev/null and stdout sent to the file STDOUT, or captured when STDOUT is
# empty. Fails unless the run on its own ends with EXPECTED_STATUS and the run
# under valgrind does exactly what it did: the same exit status, stdout and
# stderr. So a memory error or a definite leak fails (status 99 and a report
# on stderr), and so does a valgrind that cannot run the program at all,
# whatever status it ends with.
#   cmake -DVALGRIND=... -DPROGRAM=... -DEXPECTED_STATUS=... [-DSTDOUT=...]
#         -DSCRATCH=<folder of its own> -P memcheck.cmake

# valgrind also takes options from ~/.valgrindrc, ./.valgrindrc and
# VALGRIND_OPTS, where a suppression file could hide the very leaks this
# check is for. Both runs therefore start in the empty folder SCRATCH, which
# is HOME too, without VALGRIND_OPTS.
if(NOT SCRATCH)
    message(FATAL_ERROR "SCRATCH must name a folder for this check alone")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
set(ENV{HOME} "${SCRATCH}")
unset(ENV{VALGRIND_OPTS})

# Runs the command in ARGN; sets <prefix>_status, _stdout and _stderr.
function(run prefix)
    if(STDOUT)
        set(output OUTPUT_FILE "${STDOUT}")
    else()
        set(output OUTPUT_VARIABLE stdout)
    endif()
    execute_process(COMMAND ${ARGN}
        WORKING_DIRECTORY "${SCRATCH}"
        INPUT_FILE /dev/null
        ${output}
        ERROR_VARIABLE stderr
        TIMEOUT 50
        RESULT_VARIABLE status)
    foreach(part IN ITEMS status stdout stderr)
        set(${prefix}_${part} "${${part}}" PARENT_SCOPE)
    endforeach()
endfunction()

run(plain "${PROGRAM}")
if(NOT plain_status STREQUAL EXPECTED_STATUS)
    message(FATAL_ERROR "on its own: exit status ${plain_status}, expected ${EXPECTED_STATUS}")
endif()

run(checked "${VALGRIND}" --quiet --error-exitcode=99 --leak-check=full
    --errors-for-leak-kinds=definite "${PROGRAM}")
# Every part that differs, so that valgrind's report on stderr shows too.
set(differences "")
foreach(part IN ITEMS status stdout stderr)
    if(NOT checked_${part} STREQUAL plain_${part})
        string(APPEND differences "\n${part} on its own:\n${plain_${part}}\n"
            "${part} under valgrind:\n${checked_${part}}\n")
    endif()
endforeach()
if(differences)
    message(FATAL_ERROR "under valgrind, the program did not do what it does on its own:\n"
        "${differences}")
endif()
