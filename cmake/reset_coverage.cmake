# Deletes the coverage counters under DIR, so that a check counts only the
# run that follows, not the ones before it.
#   cmake -DDIR=<build tree> -P reset_coverage.cmake

# DIR as a glob pattern that matches only itself, whatever its path holds.
string(REGEX REPLACE "([][*?])" "[\\1]" dir "${DIR}")
file(GLOB_RECURSE counters "${dir}/*.gcda")
if(counters)
    file(REMOVE ${counters})
endif()
