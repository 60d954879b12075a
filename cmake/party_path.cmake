# The one check of the folders the build is given, made before anything else is done: a path
# it could not pass whole to the tools is refused with its reason.
#   cmake -DWHAT=... -DPATH_TO_CHECK=... -P cmake/party_path.cmake   checks one path alone.
function(check_party_path what path)
    if(path MATCHES ";")
        # CMake's list separator: the value would arrive split.
        set(held "a ';', CMake's list separator")
    elseif(path MATCHES "\n")
        set(held "a newline, which CMake keeps in no cache")
    elseif(path MATCHES "\"")
        # Every generated file and compiler definition quotes paths with it.
        set(held "a '\"', the quote of CMake's files")
    elseif(path MATCHES "\\\\")
        set(held "a '\\', which CMake reads as a folder separator")
    elseif(path MATCHES "\\$\\([A-Za-z_]+\\)")
        # The Makefile generator leaves such a reference for make to expand.
        set(held "'${CMAKE_MATCH_0}', which make would read as its own variable")
    else()
        return()
    endif()
    # A newline would break the line that names the path.
    string(REPLACE "\n" "\\n" shown "${path}")
    message(FATAL_ERROR "The ${what}'s path holds ${held}: rename or move it (${shown})")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    check_party_path("${WHAT}" "${PATH_TO_CHECK}")
endif()
