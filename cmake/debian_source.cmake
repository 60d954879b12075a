# Debian's source packages that the builds for other systems compile, the same releases the
# native build links (tools/cross unpacks them; ./build.sh does, into build/cross-source).
# find_debian_source(VARIABLE PACKAGE MARKER): VARIABLE names the unpacked folder, or the
# folder it was unpacked into; VARIABLE_DIR is set to the one holding the file MARKER.
function(find_debian_source variable package marker)
    set(given "${${variable}}")
    set(found "${given}")
    if(NOT EXISTS "${found}/${marker}")
        file(GLOB found LIST_DIRECTORIES true "${given}/${package}-*")
        list(LENGTH found count)
        if(NOT count EQUAL 1 OR NOT EXISTS "${found}/${marker}")
            message(FATAL_ERROR "No ${package} source at \"${given}\": set ${variable} to the "
                                "folder tools/cross unpacks it into (./build.sh does)")
        endif()
    endif()
    set(${variable}_DIR "${found}" PARENT_SCOPE)
endfunction()
