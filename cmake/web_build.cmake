# The web page, built by emscripten in a build of its own (wasm/ in this build folder) from
# the same sources, with the data, music and generated sources this build made; the page's
# files land in web/ (WEB_OUTPUT) beside it. Its tests run in this build (tests/web).
include(ExternalProject)
find_program(EMCC emcc REQUIRED)
get_filename_component(emscripten_root ${EMCC} REALPATH)
get_filename_component(emscripten_root ${emscripten_root} DIRECTORY)
# emcc's own scripts find their node modules in Debian's folder for them; only its commands
# see it (the page's tests must not): here those of the configure, and in the build those
# its rules launch (the root CMakeLists.txt).
set(EMSCRIPTEN_NODE_PATH /usr/share/nodejs)
# The maker page joins it, with the sources of the tools' libraries.
set(web_maker -DINVITATION_MAKER=OFF)
if(INVITATION_MAKER)
    set(web_maker -DINVITATION_MAKER=ON -DINVITATION_ZLIB_SOURCE=${INVITATION_ZLIB_SOURCE_DIR}
                  -DINVITATION_SPNG_SOURCE=${INVITATION_SPNG_SOURCE_DIR}
                  -DINVITATION_IMAGEQUANT_SOURCE=${INVITATION_IMAGEQUANT_SOURCE_DIR})
endif()
ExternalProject_Add(web
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/wasm
    CMAKE_COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=${EMSCRIPTEN_NODE_PATH} ${CMAKE_COMMAND}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${emscripten_root}/cmake/Modules/Platform/Emscripten.cmake
               -DCMAKE_BUILD_TYPE=Release
               -DINVITATION_HOST_BUILD=${CMAKE_BINARY_DIR}
               -DINVITATION_PARTY=${INVITATION_PARTY_DIR}
               -DINVITATION_XMP_SOURCE=${INVITATION_XMP_DIR}
               -DEMSCRIPTEN_NODE_PATH=${EMSCRIPTEN_NODE_PATH}
               -DINVITATION_TESTS=OFF
               -DINVITATION_BENCH=OFF
               ${web_maker}
    # Its own build decides what is out of date.
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    DEPENDS ${INVITATION_HOST_PARTS})
if(INVITATION_MAKER)
    # The maker packs the programs of this build's release into each party's release, so its
    # page is made after the release, by the web build's own target. Under make the web build
    # is a make of this one's, sharing its jobs.
    set(make_maker ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR}/wasm --target maker)
    if(CMAKE_GENERATOR MATCHES "Make")
        set(make_maker $(MAKE) -C ${CMAKE_BINARY_DIR}/wasm maker)
    endif()
    add_custom_target(maker ALL
        COMMAND ${make_maker}
        COMMENT "Making the maker page after the release"
        VERBATIM)
    add_dependencies(maker web release)
endif()
