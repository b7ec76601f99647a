# Checks (MODE=check) or rewrites (MODE=fix) with clang-format every C++ file
# under the source tree ROOT, in any folder, so that no new file escapes.
# Build trees (folders holding a CMakeCache.txt) are left out.
#   cmake -DMODE=check|fix -DROOT=<source tree> -DCLANG_FORMAT=<clang-format> -P format.cmake
if(NOT CLANG_FORMAT)
    message(FATAL_ERROR "this build tree found no clang-format when it was configured "
        "(CLANG_FORMAT=${CLANG_FORMAT}); install it, then configure the tree again")
endif()

# ROOT as a glob pattern that matches only itself, whatever its path holds.
string(REGEX REPLACE "([][*?])" "[\\1]" root "${ROOT}")

file(GLOB_RECURSE caches LIST_DIRECTORIES false RELATIVE "${ROOT}" "${root}/CMakeCache.txt")
set(build_trees "")
foreach(cache IN LISTS caches)
    get_filename_component(tree "${cache}" DIRECTORY)
    list(APPEND build_trees "${tree}/")
endforeach()

set(patterns "")
foreach(extension IN ITEMS c cc cpp cxx h hh hpp hxx)
    list(APPEND patterns "${root}/*.${extension}")
endforeach()
file(GLOB_RECURSE candidates LIST_DIRECTORIES false RELATIVE "${ROOT}" ${patterns})

set(files "")
foreach(file IN LISTS candidates)
    # A CMake list is cut at each ';', so such a name arrives in pieces that
    # name no file (a dangling link is still one), and would go unchecked.
    if(NOT EXISTS "${ROOT}/${file}" AND NOT IS_SYMLINK "${ROOT}/${file}")
        message(FATAL_ERROR "cannot check a file whose name holds a ';', seen as: ${file}")
    endif()
    set(in_build_tree FALSE)
    foreach(tree IN LISTS build_trees)
        string(FIND "${file}" "${tree}" at)
        if(at EQUAL 0)
            set(in_build_tree TRUE)
        endif()
    endforeach()
    if(NOT in_build_tree)
        list(APPEND files "${file}")
    endif()
endforeach()
if(NOT files)
    # A check of nothing would pass on anything.
    message(FATAL_ERROR "no C++ files found under ${ROOT}")
endif()

if(MODE STREQUAL "fix")
    execute_process(COMMAND "${CLANG_FORMAT}" -i ${files}
        WORKING_DIRECTORY "${ROOT}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "clang-format -i failed: ${status}")
    endif()
elseif(MODE STREQUAL "check")
    # One file at a time, so that the failure can name each one; clang-format
    # shows the lines.
    set(unformatted "")
    foreach(file IN LISTS files)
        execute_process(COMMAND "${CLANG_FORMAT}" --dry-run --Werror "${file}"
            WORKING_DIRECTORY "${ROOT}" RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            list(APPEND unformatted "${file}")
        endif()
    endforeach()
    if(unformatted)
        list(JOIN unformatted "\n  " listed)
        message(FATAL_ERROR "not formatted as .clang-format says:\n  ${listed}\n"
            "Fix them in place with: cmake --build <build tree> --target format_fix")
    endif()
    list(LENGTH files count)
    message(STATUS "${count} C++ files formatted as .clang-format says")
else()
    message(FATAL_ERROR "MODE must be check or fix, not '${MODE}'")
endif()
