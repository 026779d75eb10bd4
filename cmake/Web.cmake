# The browser build (emcmake cmake ... -DTARNCUP_WEB_PREFIX=<prefix of scripts/build-web-deps>
# -DTARNCUP_WEB_ASSETS=<native build>/assets): the engine, the game and platform/web only, linked
# against the static WebAssembly libraries built from Debian's sources. The targets below carry the
# names the native build gets from find_package and pkg-config, so the layers' own CMake files serve
# both builds. The pictures, sounds and the shipped database are made by the native tools, once.
if(NOT TARNCUP_WEB_PREFIX OR NOT EXISTS ${TARNCUP_WEB_PREFIX}/lib/libSDL2.a)
    message(FATAL_ERROR "TARNCUP_WEB_PREFIX must name the prefix scripts/build-web-deps prints")
endif()
if(NOT TARNCUP_WEB_ASSETS OR NOT EXISTS ${TARNCUP_WEB_ASSETS}/tarncupdb.db)
    message(FATAL_ERROR "TARNCUP_WEB_ASSETS must name the native build's assets folder (make build)")
endif()
set(P ${TARNCUP_WEB_PREFIX})
# emcc runs its JavaScript optimiser under node, which must find Debian's acorn; a Node.js not from
# Debian does not look in Debian's module folder on its own.
set_property(GLOBAL PROPERTY RULE_LAUNCH_LINK "env NODE_PATH=/usr/share/nodejs")

function(tarncup_web_library name)
    cmake_parse_arguments(arg "" "" "INCLUDES;LIBS" ${ARGN})
    add_library(${name} INTERFACE IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${P}/include;${arg_INCLUDES}")
    set(libs)
    foreach(lib ${arg_LIBS})
        if(TARGET ${lib})
            list(APPEND libs ${lib})
        else()
            list(APPEND libs ${P}/lib/lib${lib}.a)
        endif()
    endforeach()
    set_target_properties(${name} PROPERTIES INTERFACE_LINK_LIBRARIES "${libs}")
endfunction()

tarncup_web_library(ZLIB::ZLIB LIBS z)
tarncup_web_library(SDL2::SDL2 INCLUDES ${P}/include/SDL2 LIBS SDL2)
tarncup_web_library(PkgConfig::SDL2_IMAGE LIBS SDL2_image SDL2::SDL2)
tarncup_web_library(PkgConfig::FREETYPE INCLUDES ${P}/include/freetype2 LIBS freetype ZLIB::ZLIB)
tarncup_web_library(PkgConfig::HARFBUZZ INCLUDES ${P}/include/harfbuzz LIBS harfbuzz PkgConfig::FREETYPE)
tarncup_web_library(PkgConfig::SDL2_TTF LIBS SDL2_ttf PkgConfig::HARFBUZZ PkgConfig::FREETYPE SDL2::SDL2)
tarncup_web_library(PkgConfig::SDL2_MIXER LIBS SDL2_mixer SDL2::SDL2)
tarncup_web_library(PkgConfig::FRIBIDI INCLUDES ${P}/include/fribidi LIBS fribidi)
tarncup_web_library(PkgConfig::LIBDEFLATE LIBS deflate)
tarncup_web_library(PkgConfig::SODIUM LIBS sodium)
tarncup_web_library(SQLite::SQLite3 LIBS sqlite3)
tarncup_web_library(pugixml::pugixml LIBS pugixml)

# RapidJSON is headers only and the same on every platform: Debian's copy, staged apart so that no
# other native header is ever on the browser build's include path.
find_path(TARNCUP_RAPIDJSON_HEADERS rapidjson/document.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(COPY ${TARNCUP_RAPIDJSON_HEADERS}/rapidjson DESTINATION ${CMAKE_BINARY_DIR}/web-include)
add_library(RapidJSON INTERFACE IMPORTED GLOBAL)
set_target_properties(RapidJSON PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/web-include)
include_directories(SYSTEM ${CMAKE_BINARY_DIR}/web-include)

set(TARNCUP_ASSETS_DIR ${TARNCUP_WEB_ASSETS})
add_subdirectory(engine)
add_subdirectory(game)
add_subdirectory(platform/web)
