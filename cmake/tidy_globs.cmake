# Fails, naming them, when globs of the Checks that clang-tidy reads turn on
# no check: clang-tidy takes a misspelt group (perfromance-*), or two globs
# fused into one by a lost comma, without a word, and runs without them.
# The list is read as clang-tidy itself reads it, from its --dump-config.
#   cmake "-DCLANG_TIDY=<clang-tidy and its options>" -P tidy_globs.cmake
# Run in the folder whose .clang-tidy applies when no --config-file is given.
list(GET CLANG_TIDY 0 program)

execute_process(COMMAND ${CLANG_TIDY} --dump-config
    OUTPUT_VARIABLE config ERROR_VARIABLE error RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "clang-tidy cannot read its configuration (status ${status}):\n${error}")
endif()

# One line, as clang-tidy writes it: a double-quoted YAML string with
# escapes, a single-quoted one, or a plain one.
if(NOT config MATCHES "\nChecks: +([^\n]*)\n")
    message(FATAL_ERROR "no Checks line in clang-tidy --dump-config:\n${config}")
endif()
set(value "${CMAKE_MATCH_1}")
if(value MATCHES "^\"(.*)\"$")
    string(REPLACE "\\n" "\n" checks "${CMAKE_MATCH_1}")
    string(REPLACE "\\t" "\t" checks "${checks}")
    # No check name needs a quote or a backslash; reading them is not guessed at.
    if(checks MATCHES "\\\\")
        message(FATAL_ERROR "cannot read the escapes in clang-tidy's Checks: ${value}")
    endif()
elseif(value MATCHES "^'(.*)'$")
    string(REPLACE "''" "'" checks "${CMAKE_MATCH_1}")
elseif(value MATCHES "^[^\"']")
    set(checks "${value}")
else()
    message(FATAL_ERROR "cannot read clang-tidy's Checks: ${value}")
endif()

# clang-tidy splits at commas and trims each glob; what is left inside a glob
# stays in it: for a lost comma, the line break between the two globs, which
# clang-tidy 14 keeps and later releases fold into a space, as YAML says.
string(REPLACE "," ";" globs "${checks}")
set(unmatched "")
foreach(glob IN LISTS globs)
    string(STRIP "${glob}" glob)
    # Removals turn nothing on, and clang-diagnostic-* checks are compiler
    # warnings, which --list-checks does not list.
    if(glob STREQUAL "" OR glob MATCHES "^-" OR glob MATCHES "^clang-diagnostic-")
        continue()
    endif()
    execute_process(COMMAND "${program}" --config={} "--checks=-*,${glob}" --list-checks
        OUTPUT_VARIABLE listed ERROR_VARIABLE error RESULT_VARIABLE status)
    if(status EQUAL 0 AND listed MATCHES "Enabled checks:\n +[^\n ]")
        continue()
    elseif(error MATCHES "No checks enabled")
        string(REPLACE "\n" "\\n" shown "${glob}")
        list(APPEND unmatched "'${shown}'")
    else()
        message(FATAL_ERROR "clang-tidy --list-checks failed (status ${status}):\n${error}")
    endif()
endforeach()
if(unmatched)
    list(JOIN unmatched "\n  " listed)
    message(FATAL_ERROR "these globs of clang-tidy's Checks turn on no check:\n  ${listed}\n"
        "Is a name misspelt, or a comma lost between two globs?")
endif()
