# One warning set for every target of ours; the build must stay free of warnings with GCC and with
# clang. CI builds with TARNCUP_WERROR=ON (the native tree with GCC, the sanitizer tree with clang),
# so a warning either compiler gives fails it.
option(TARNCUP_WERROR "Treat compiler warnings as errors" OFF)
function(tarncup_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)
    if(TARNCUP_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
