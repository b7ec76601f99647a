# Included by the top CMakeLists.txt when CMAKE_CXX_CLANG_TIDY is set, as in
# the lint preset. CMake runs clang-tidy as it compiles each object, so only
# when that object is rebuilt, and no object depends on .clang-tidy or on
# clang-tidy: an edited .clang-tidy or a new clang-tidy would go unused until
# the sources changed. So every object depends on a stamp, remade whenever
# either changes once tidy_globs.cmake has found no hollow glob in the checks.

list(GET CMAKE_CXX_CLANG_TIDY 0 clang_tidy)
find_program(clang_tidy_path NAMES "${clang_tidy}" NO_CACHE REQUIRED)

set(clang_tidy_stamp "${PROJECT_BINARY_DIR}/clang-tidy-inputs.stamp")
add_custom_command(OUTPUT "${clang_tidy_stamp}"
    COMMAND "${CMAKE_COMMAND}" "-DCLANG_TIDY=${CMAKE_CXX_CLANG_TIDY}"
            -P "${PROJECT_SOURCE_DIR}/cmake/tidy_globs.cmake"
    COMMAND "${CMAKE_COMMAND}" -E touch "${clang_tidy_stamp}"
    DEPENDS "${clang_tidy_path}" "${PROJECT_SOURCE_DIR}/.clang-tidy"
            "${PROJECT_SOURCE_DIR}/cmake/tidy_globs.cmake"
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    COMMENT "Checking the check globs that clang-tidy reads"
    VERBATIM)
add_custom_target(clang_tidy_inputs DEPENDS "${clang_tidy_stamp}")

# Every object compiled in folder `dir` and the folders below it.
function(depend_on_clang_tidy_inputs dir)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|OBJECT_LIBRARY|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
            get_target_property(sources ${target} SOURCES)
            list(FILTER sources EXCLUDE REGEX "^\\$<")
            list(TRANSFORM sources PREPEND "${dir}/" REGEX "^[^/]")
            set_property(SOURCE ${sources} DIRECTORY "${dir}"
                APPEND PROPERTY OBJECT_DEPENDS "${clang_tidy_stamp}")
            add_dependencies(${target} clang_tidy_inputs)
        endif()
    endforeach()
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        depend_on_clang_tidy_inputs("${subdir}")
    endforeach()
endfunction()
depend_on_clang_tidy_inputs("${PROJECT_SOURCE_DIR}")
