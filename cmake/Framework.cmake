# The framework's source as unpacked by scripts/setup (Debian's juce source package).
set(VANTIRO_JUCE_DIR "${CMAKE_SOURCE_DIR}/third_party/juce" CACHE PATH "The framework's source tree")
if(NOT EXISTS "${VANTIRO_JUCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "No framework source at ${VANTIRO_JUCE_DIR}: run scripts/setup first")
endif()
add_subdirectory("${VANTIRO_JUCE_DIR}" juce EXCLUDE_FROM_ALL)

# A program that links the plug-in's shared code sees the framework's headers with exactly the
# configuration the shared code was compiled with, without compiling the framework again.
function(vantiro_link_shared_code target)
    target_link_libraries(${target} PRIVATE Vantiro)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Vantiro,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Vantiro,COMPILE_DEFINITIONS>)
endfunction()
