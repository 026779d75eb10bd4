# Run after a test program is built (TestSuites.cmake): lists its suites and writes CTEST_FILE, which
# adds one entry per suite and names them in `tarncup_suites`. A program that cannot list its tests
# fails the build, as a test that cannot run would otherwise pass unseen.
execute_process(
    COMMAND ${TEST_EXECUTABLE} --gtest_list_tests
    WORKING_DIRECTORY ${TEST_WORKING_DIR}
    TIMEOUT 60
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${output}\n${errors}")
endif()

# Suites are the unindented lines, "Name." or "Prefix/Name/0.  # TypeParam = ...".
string(REPLACE "\n" ";" lines "${output}")
set(suites)
set(script "")
foreach(line ${lines})
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        set(suite ${CMAKE_MATCH_1})
        # Disabled suites stay out, as GoogleTest leaves them out of a run.
        if(suite MATCHES "(^|/)DISABLED_")
            continue()
        endif()
        list(APPEND suites ${suite})
        string(APPEND script
            "add_test([==[${suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
            "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==])\n")
    endif()
endforeach()
if(NOT suites)
    message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suites:\n${output}")
endif()
string(APPEND script "set(tarncup_suites [==[${suites}]==])\n")
file(WRITE ${CTEST_FILE} "${script}")
