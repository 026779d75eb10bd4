# cmake -DCONVERT=<ImageMagick convert> -DIDENTIFY=<identify> -DPNG=<file> -P png-fast-filter.cmake
#
# Writes the picture again with no row filtered, the same pixels in the same colour type, at zlib's
# strongest setting: the art renderer's encoder picks a filter per row, mostly Paeth, which a decoder
# can only undo one pixel after another (the 2048-pixel background decoded in 8.4 ms with it, 3.3 ms
# with Up); unfiltered rows need no undoing at all, and the files come out smaller than the
# renderer's. Asked for one fixed filter (1 to 4), Debian's ImageMagick 6 writes every row
# unfiltered; 0 and 5 would let libpng choose per row again. Ancillary chunks go (ImageMagick would
# add gamma, chromaticity and dates that some decoders apply and that change from build to build).
foreach(var CONVERT IDENTIFY PNG)
    if(NOT ${var})
        message(FATAL_ERROR "png-fast-filter: ${var} not given")
    endif()
endforeach()
execute_process(COMMAND ${IDENTIFY} -format "%[channels]" ${PNG}
    OUTPUT_VARIABLE channels RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "png-fast-filter: cannot read ${PNG}")
endif()
# Kept as it came: eight bits a channel, with alpha only when the picture had it.
if(channels MATCHES "a$")
    set(kind PNG32)
else()
    set(kind PNG24)
endif()
execute_process(COMMAND ${CONVERT} ${PNG} -strip -define png:compression-filter=2
                        -define png:compression-level=9 ${kind}:${PNG}.up
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE ${PNG}.up)
    message(FATAL_ERROR "png-fast-filter: cannot write ${PNG}")
endif()
file(RENAME ${PNG}.up ${PNG})
