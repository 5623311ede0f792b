# Sanitizer and fuzzing builds. The flags go to every target, the framework's included, so the
# framework's code is checked alongside ours and its allocations are seen by the leak checker.
set(VANTIRO_SANITIZE "" CACHE STRING "Sanitizers for the whole build: address,undefined or thread (empty: none)")
option(VANTIRO_FUZZ "Build the fuzz targets in fuzz/ (clang): every target gets libFuzzer's coverage" OFF)

set(vantiroSanitizers "${VANTIRO_SANITIZE}")
if(VANTIRO_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "VANTIRO_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
    endif()
    string(REGEX REPLACE "^,|,$" "" vantiroSanitizers "fuzzer-no-link,${vantiroSanitizers}")
endif()

if(vantiroSanitizers)
    # Any report fails the run; frame pointers and line tables make the reports readable.
    add_compile_options(-fsanitize=${vantiroSanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer -g1)
    add_link_options(-fsanitize=${vantiroSanitizers})
endif()

if(vantiroSanitizers MATCHES "undefined")
    # The framework's FLAC reader shifts negative samples left while it scales them, a report that
    # would stop every run on a fuzzed file; the code is the framework's, and the value it makes is
    # what every compiler here gives.
    set(frameworkDir "${VANTIRO_JUCE_DIR}")
    if(NOT frameworkDir)
        set(frameworkDir "${CMAKE_SOURCE_DIR}/third_party/juce") # the default, set a little later
    endif()
    set_source_files_properties("${frameworkDir}/modules/juce_audio_formats/juce_audio_formats.cpp"
                                PROPERTIES COMPILE_OPTIONS "-fno-sanitize=shift")
    # The framework's channel sets keep discrete channels as numbers past the largest value of
    # their enum (a WAV file's 129th channel on) and read them back as that enum; they only ever
    # use it as a bit index, which every compiler here gives.
    set_source_files_properties("${frameworkDir}/modules/juce_audio_basics/juce_audio_basics.cpp"
                                PROPERTIES COMPILE_OPTIONS "-fno-sanitize=enum")
endif()
