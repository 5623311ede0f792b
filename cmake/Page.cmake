# The page, embedded in the program and found by file name: its own files from web/, and the
# framework's page modules and the font, which scripts/page-files copies into the build tree.
set(vantiroPageBuild "${CMAKE_BINARY_DIR}/page")
execute_process(
    COMMAND env "VANTIRO_JUCE_DIR=${VANTIRO_JUCE_DIR}" "${CMAKE_SOURCE_DIR}/scripts/page-files" "${vantiroPageBuild}"
    RESULT_VARIABLE vantiroPageFilesResult)
if(NOT vantiroPageFilesResult EQUAL 0)
    message(FATAL_ERROR "scripts/page-files could not gather the page's build-time files")
endif()

file(GLOB vantiroPageSources CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/web/*.html" "${CMAKE_SOURCE_DIR}/web/*.css" "${CMAKE_SOURCE_DIR}/web/*.js"
    "${CMAKE_SOURCE_DIR}/web/img/*")
list(APPEND vantiroPageSources
    "${vantiroPageBuild}/juce/index.js"
    "${vantiroPageBuild}/juce/check_native_interop.js"
    "${vantiroPageBuild}/fonts/digital-7.ttf")

juce_add_binary_data(VantiroPage
    HEADER_NAME VantiroPageData.h
    NAMESPACE VantiroPageData
    SOURCES ${vantiroPageSources})
target_link_libraries(Vantiro PRIVATE VantiroPage)

# Addresses and switches fixed when the program is built.
option(VANTIRO_PAGE_FROM_SOURCE
    "Development build: serve the page from web/ on disk before the embedded copy" OFF)
set(VANTIRO_UPDATE_SERVER "" CACHE STRING
    "The update server's base address (https, ending in /api); empty: the update check asks nobody")
set(VANTIRO_ACCOUNT_PAGE "" CACHE STRING
    "The account page that the page's update notice opens; empty: nothing opens")
if(VANTIRO_PAGE_FROM_SOURCE)
    set(VANTIRO_WEB_SOURCE_FOLDER "${CMAKE_SOURCE_DIR}/web")
else()
    set(VANTIRO_WEB_SOURCE_FOLDER "")
endif()
configure_file("${CMAKE_SOURCE_DIR}/cmake/BuildSettings.h.in" "${CMAKE_BINARY_DIR}/generated/BuildSettings.h" @ONLY)
target_include_directories(Vantiro PRIVATE "${CMAKE_BINARY_DIR}/generated")
