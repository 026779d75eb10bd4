# The test programs of tests/CMakeLists.txt, one per test folder.
#
# tarncup_add_test_program(NAME LABEL DIR LIBS...): every *.cpp of DIR becomes one test program.
# A library that is not a target is a configure error: a misspelt or renamed library must not turn
# a whole program's tests into none while configure and ctest still pass; so is a folder with no
# test files (a misspelt or moved folder).
function(tarncup_add_test_program name label dir)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    if(NOT sources)
        message(FATAL_ERROR "test program ${name}: no test files in tests/${dir}")
    endif()
    foreach(lib ${ARGN})
        if(lib MATCHES "^tarncup_" AND NOT TARGET ${lib})
            message(FATAL_ERROR "test program ${name} (${dir}) links ${lib}, which is no library target")
        endif()
    endforeach()
    tarncup_test_units(${name} units ${sources})
    add_executable(${name} ${units})
    target_link_libraries(${name} PRIVATE ${ARGN} GTest::gmock tarncup_test_main)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}
        ${TARNCUP_TEST_PATHS_DIR})
    target_compile_options(${name} PRIVATE ${TARNCUP_TEST_COMPILE_OPTIONS})
    tarncup_set_warnings(${name})
    # A program may ask for more test properties in ${name}_PROPERTIES, more environment in
    # ${name}_ENVIRONMENT and a second label for some of its suites in ${name}_SUITE_LABELS
    # ("REGEX=LABEL" over the suite names), set before this call.
    tarncup_add_test_suites(${name}
        LABELS ${label}
        ENVIRONMENT SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ${${name}_ENVIRONMENT}
        PROPERTIES SKIP_RETURN_CODE 77 ${${name}_PROPERTIES}
        SUITE_LABELS ${${name}_SUITE_LABELS})
endfunction()
