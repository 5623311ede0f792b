# Host-side tests of the built VST3 bundle.
set(vantiroBundle "$<TARGET_GENEX_EVAL:Vantiro_VST3,$<TARGET_PROPERTY:Vantiro_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")

# The framework's VST3 hosting, compiled for this program alone: the plug-in's shared code is built
# without it, so this program has its own copy of the modules and never links the shared code.
set(hostTestSources HostTests.cpp support/TestMain.cpp support/TemporaryHome.cpp
    ${CMAKE_SOURCE_DIR}/Source/Settings/ParameterLayout.cpp ${CMAKE_SOURCE_DIR}/Source/DSP/Params.cpp)
# Debian's framework tree uses the system's image and zip libraries instead of bundled copies.
pkg_check_modules(HOST_SYSTEM_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)
add_executable(VantiroHostTests ${hostTestSources})
vantiro_own_warnings(${hostTestSources})
target_include_directories(VantiroHostTests PRIVATE ${CMAKE_SOURCE_DIR}/Source)
target_compile_definitions(VantiroHostTests PRIVATE
    JUCE_PLUGINHOST_VST3=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_REPORT_APP_USAGE=0
    VANTIRO_VST3_BUNDLE="${vantiroBundle}")
target_link_libraries(VantiroHostTests PRIVATE
    juce::juce_audio_processors
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags
    PkgConfig::HOST_SYSTEM_LIBS
    GTest::gtest)
add_dependencies(VantiroHostTests Vantiro_VST3)
gtest_discover_tests(VantiroHostTests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

# Steinberg's validator in extended mode, built by scripts/setup next to the framework's source.
get_filename_component(vantiroThirdParty "${VANTIRO_JUCE_DIR}" DIRECTORY)
find_program(VANTIRO_VST3_VALIDATOR validator
    PATHS "${CMAKE_SOURCE_DIR}/third_party/vst3sdk-build/bin/Release"
          "${vantiroThirdParty}/vst3sdk-build/bin/Release"
    NO_DEFAULT_PATH)
if(VANTIRO_VST3_VALIDATOR)
    add_test(NAME VST3Validator
        COMMAND ${VANTIRO_VST3_VALIDATOR} -e "${vantiroBundle}")
    set_tests_properties(VST3Validator PROPERTIES TIMEOUT 600)
else()
    add_test(NAME VST3Validator COMMAND sh -c "echo 'no VST3 validator: run scripts/setup' >&2; exit 1")
endif()
