# Our own files build with -Wall -Wextra and stay at zero warnings; the framework's files keep its flags.
function(vantiro_own_warnings)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra")
endfunction()
