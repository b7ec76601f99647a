# Deletes the coverage counters under DIR, so that a check counts only the
# run that follows, not the ones before it.
#   cmake -DDIR=<build tree> -P reset_coverage.cmake
file(GLOB_RECURSE counters "${DIR}/*.gcda")
if(counters)
    file(REMOVE ${counters})
endif()
