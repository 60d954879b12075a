# libxmp for the targets with no libxmp package of their own (Windows, the browser): the
# release Debian's libxmp package is built from, unpacked by tools/cross/libxmp_source.sh and
# compiled here as one static library, without its configure, so a module plays the same
# everywhere. The build for this machine only finds the source and hands it on.
include(${CMAKE_CURRENT_LIST_DIR}/debian_source.cmake)
set(INVITATION_XMP_SOURCE "" CACHE PATH
    "Debian's libxmp source, or the folder tools/cross/libxmp_source.sh unpacked it into")
find_debian_source(INVITATION_XMP_SOURCE libxmp include/xmp.h)
set(INVITATION_XMP_DIR ${INVITATION_XMP_SOURCE_DIR})

if(CMAKE_CROSSCOMPILING)
    enable_language(C)
endif()
function(add_libxmp target)
    set(source ${INVITATION_XMP_DIR})
    if(EMSCRIPTEN)
        # The worklet loads one module from memory: packed files are refused on every
        # platform, so the depackers and the converters of packed formats stay out. Its
        # sources are compiled with the definitions its configure gives on Linux, which is the
        # library the native intro links: a configure run under emscripten probes one by one
        # for a minute and more and finds the same.
        file(GLOB core ${source}/src/*.c)
        list(FILTER core EXCLUDE REGEX "/(win32|mkstemp|tempfile)\\.c$")
        file(GLOB loaders ${source}/src/loaders/*.c)
        list(FILTER loaders EXCLUDE REGEX "/pw_load\\.c$")
        add_library(${target} STATIC ${core} ${loaders})
        target_compile_definitions(
            ${target} PRIVATE BUILDING_STATIC _REENTRANT LIBXMP_NO_PROWIZARD LIBXMP_NO_DEPACKERS HAVE_ROUND
                              HAVE_POWF HAVE_UMASK HAVE_FNMATCH HAVE_DIRENT_H HAVE_ALLOCA_H)
        # Its own code, built with its own warnings left as they are.
        set(options -w)
    else()
        # Every loader, packer and ProWizard format is in, as in Debian's build: the files
        # are those the source's own Windows makefile compiles.
        file(READ ${source}/Makefile.vc makefile)
        string(REGEX MATCHALL "src\\\\[^ \t\n]*\\.obj" objects "${makefile}")
        list(REMOVE_DUPLICATES objects)
        set(sources)
        foreach(object ${objects})
            string(REPLACE "\\" "/" object ${object})
            string(REGEX REPLACE "\\.obj$" ".c" file ${object})
            list(APPEND sources ${source}/${file})
        endforeach()
        add_library(${target} STATIC ${sources})
        # Its callers link it statically too.
        target_compile_definitions(${target} PUBLIC BUILDING_STATIC)
        # Its own code, kept as Debian ships it: its warnings are not ours to fix.
        set(options -w -O2)
    endif()
    target_include_directories(${target} SYSTEM PUBLIC ${source}/include)
    target_include_directories(${target} PRIVATE ${source}/src)
    target_compile_options(${target} PRIVATE ${options})
endfunction()
