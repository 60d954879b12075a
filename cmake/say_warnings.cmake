# Says the party's warnings kept beside the archive (WARNINGS) once a build: makedata said them
# itself when it made them, so a build that made them says nothing more, and one that had
# nothing to make says them again. SAID marks the warnings last said.
#   cmake -DWARNINGS=... -DSAID=... -P cmake/say_warnings.cmake
if(NOT EXISTS "${WARNINGS}")
    return()
endif()
if(EXISTS "${SAID}" AND "${SAID}" IS_NEWER_THAN "${WARNINGS}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E cat "${WARNINGS}")
endif()
file(TOUCH "${SAID}")
