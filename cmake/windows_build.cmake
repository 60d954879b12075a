# The intro for Windows, cross-built by mingw-w64 in a build of its own (windows/ in this
# build folder) from the same sources, with the data, music and generated sources this build
# made. Its tests, run under wine, join this build's: one ctest runs both.
# WINDOWS_BUILD, WINDOWS_INTRO_DIR and MINGW_CXX are set before the parts that use them.
include(ExternalProject)
ExternalProject_Add(windows
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${WINDOWS_BUILD}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
               -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
               -DINVITATION_HOST_BUILD=${CMAKE_BINARY_DIR}
               -DINVITATION_PARTY=${INVITATION_PARTY_DIR}
               -DINVITATION_XMP_SOURCE=${INVITATION_XMP_DIR}
               -DINVITATION_TESTS=${INVITATION_TESTS}
               -DINVITATION_BENCH=OFF
    # Its own build decides what is out of date.
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    DEPENDS ${INVITATION_HOST_PARTS} windows_resources partyblock)
if(INVITATION_TESTS)
    set(windows_tests ${CMAKE_BINARY_DIR}/windows_tests.cmake)
    file(WRITE ${windows_tests}
         "if(EXISTS \"${WINDOWS_BUILD}/CTestTestfile.cmake\")\n"
         "    subdirs(\"${WINDOWS_BUILD}\")\n"
         "endif()\n")
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES
                 ${windows_tests})
endif()
