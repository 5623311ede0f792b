# Our own files build with -Wall -Wextra (on top of the framework's recommended warnings) and stay
# at zero warnings: any warning in them fails the build. The framework's files keep its flags.
option(VANTIRO_WARNINGS_AS_ERRORS "Fail the build on a warning in our own files" ON)

function(vantiro_own_warnings)
    set(options -Wall -Wextra)
    if(VANTIRO_WARNINGS_AS_ERRORS)
        list(APPEND options -Werror)
    endif()
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${options}")
endfunction()
