# libxmp for targets with no libxmp package of their own (Windows): the release Debian's
# libxmp package is built from, unpacked by tools/cross/libxmp_source.sh and compiled here as
# one static library, without its configure. Every loader, packer and ProWizard format is in,
# as in Debian's build, so a module plays the same everywhere.
set(INVITATION_XMP_SOURCE "" CACHE PATH "Debian's libxmp source folder (tools/cross/libxmp_source.sh)")
if(NOT EXISTS ${INVITATION_XMP_SOURCE}/include/xmp.h)
    message(FATAL_ERROR "No libxmp source at \"${INVITATION_XMP_SOURCE}\": set INVITATION_XMP_SOURCE "
                        "to the folder tools/cross/libxmp_source.sh prints")
endif()
enable_language(C)
# The files are those the source's own Windows makefile compiles.
file(READ ${INVITATION_XMP_SOURCE}/Makefile.vc xmp_makefile)
string(REGEX MATCHALL "src\\\\[^ \t\n]*\\.obj" xmp_objects "${xmp_makefile}")
list(REMOVE_DUPLICATES xmp_objects)
set(xmp_sources)
foreach(object ${xmp_objects})
    string(REPLACE "\\" "/" object ${object})
    string(REGEX REPLACE "\\.obj$" ".c" source ${object})
    list(APPEND xmp_sources ${INVITATION_XMP_SOURCE}/${source})
endforeach()
add_library(xmp_static STATIC ${xmp_sources})
target_compile_definitions(xmp_static PUBLIC BUILDING_STATIC)
target_include_directories(xmp_static SYSTEM PUBLIC ${INVITATION_XMP_SOURCE}/include)
target_include_directories(xmp_static PRIVATE ${INVITATION_XMP_SOURCE}/src)
# Its own code, kept as Debian ships it: its warnings are not ours to fix.
target_compile_options(xmp_static PRIVATE -w -O2)
