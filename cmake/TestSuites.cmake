# One CTest entry per GoogleTest suite of a test program, found by listing the program after each
# build (as gtest_discover_tests does for single tests). A test process costs tens of milliseconds
# before its first test under the sanitizers, and a suite's tests share one; a failing entry still
# names its suite, and its output names the failing test. `ctest -R Suite` runs a suite,
# `TEST_PROGRAM --gtest_filter=Suite.Name` one test of it.
#
# tarncup_add_test_suites(TARGET
#     LABELS labels... [ENVIRONMENT NAME=value...] [PROPERTIES name value...]
#     [SUITE_LABELS REGEX=LABEL...])
# PROPERTIES takes single values (FIXTURES_REQUIRED postgres, TIMEOUT 300). SUITE_LABELS adds LABEL
# to the suites whose names match REGEX, beside LABELS.
set(TARNCUP_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TestSuitesList.cmake)

function(tarncup_add_test_suites target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LABELS;ENVIRONMENT;PROPERTIES;SUITE_LABELS")
    set(listed ${CMAKE_CURRENT_BINARY_DIR}/${target}[suites].cmake)
    set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}[suites-include].cmake)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND}
            -D TEST_TARGET=${target}
            -D TEST_EXECUTABLE=$<TARGET_FILE:${target}>
            -D TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}
            -D CTEST_FILE=${listed}
            -P ${TARNCUP_TEST_SUITES_SCRIPT}
        BYPRODUCTS ${listed}
        VERBATIM)

    # The properties are written here, where they are known, as bracket arguments so a list (the
    # environment) stays one value.
    set(properties "LABELS [==[${arg_LABELS}]==]")
    if(arg_ENVIRONMENT)
        string(APPEND properties " ENVIRONMENT [==[${arg_ENVIRONMENT}]==]")
    endif()
    foreach(item ${arg_PROPERTIES})
        string(APPEND properties " [==[${item}]==]")
    endforeach()
    set(suite_labels "")
    foreach(item ${arg_SUITE_LABELS})
        string(REGEX MATCH "^(.*)=([^=]+)$" parsed "${item}")
        if(NOT parsed)
            message(FATAL_ERROR "${target}: SUITE_LABELS entry \"${item}\" is not REGEX=LABEL")
        endif()
        string(APPEND suite_labels
            "        foreach(suite IN LISTS tarncup_suites)\n"
            "            if(suite MATCHES [==[${CMAKE_MATCH_1}]==])\n"
            "                set_tests_properties(\${suite} PROPERTIES LABELS [==[${arg_LABELS};${CMAKE_MATCH_2}]==])\n"
            "            endif()\n"
            "        endforeach()\n")
    endforeach()
    file(WRITE ${include}
        "if(EXISTS [==[${listed}]==])\n"
        "    include([==[${listed}]==])\n"
        "    if(tarncup_suites)\n"
        "        set_tests_properties(\${tarncup_suites} PROPERTIES ${properties})\n"
        "${suite_labels}"
        "    endif()\n"
        "else()\n"
        "    add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()
