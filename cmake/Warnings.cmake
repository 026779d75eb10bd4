# One warning set for every target of ours; the build must stay free of warnings.
function(tarncup_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)
endfunction()
