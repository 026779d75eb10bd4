# Writes the frame list of a sprite sheet made of equal square frames laid out in rows, in the
# texture-atlas property-list layout (format 2) that sprite frame caches read.
#   cmake -DOUTPUT=<plist> -DTEXTURE=<png name> -DPATTERN=<frame name with %d> -DFRAME=<pixels>
#         -DCOLUMNS=<frames per row> -DCOUNT=<frames> -P make-sheet-plist.cmake
# Frames are numbered from 1, left to right and top to bottom.
foreach(var OUTPUT TEXTURE PATTERN FRAME COLUMNS COUNT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "make-sheet-plist: ${var} is not set")
    endif()
endforeach()

math(EXPR rows "(${COUNT} + ${COLUMNS} - 1) / ${COLUMNS}")
math(EXPR width "${COLUMNS} * ${FRAME}")
math(EXPR height "${rows} * ${FRAME}")

set(frames "")
math(EXPR last "${COUNT} - 1")
foreach(i RANGE ${last})
    math(EXPR number "${i} + 1")
    math(EXPR x "(${i} % ${COLUMNS}) * ${FRAME}")
    math(EXPR y "(${i} / ${COLUMNS}) * ${FRAME}")
    string(REPLACE "%d" "${number}" name "${PATTERN}")
    string(APPEND frames
"        <key>${name}</key>
        <dict>
            <key>frame</key>
            <string>{{${x},${y}},{${FRAME},${FRAME}}}</string>
            <key>offset</key>
            <string>{0,0}</string>
            <key>rotated</key>
            <false/>
            <key>sourceColorRect</key>
            <string>{{0,0},{${FRAME},${FRAME}}}</string>
            <key>sourceSize</key>
            <string>{${FRAME},${FRAME}}</string>
        </dict>
")
endforeach()

file(WRITE ${OUTPUT}.tmp
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">
<plist version=\"1.0\">
    <dict>
        <key>frames</key>
        <dict>
${frames}        </dict>
        <key>metadata</key>
        <dict>
            <key>format</key>
            <integer>2</integer>
            <key>realTextureFileName</key>
            <string>${TEXTURE}</string>
            <key>size</key>
            <string>{${width},${height}}</string>
            <key>textureFileName</key>
            <string>${TEXTURE}</string>
        </dict>
    </dict>
</plist>
")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
