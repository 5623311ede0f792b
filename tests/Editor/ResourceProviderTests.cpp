/*
 * Checks how requests for the web page are answered by ResourceProvider: from the files embedded
 * in the binary, or first from a source folder on disk when one is passed in. Tables of request
 * paths and extensions are run through it and compared with the expected MIME types and contents.
 * The expected bytes come from the repository's web folder, or from a temporary tree that
 * SourceFolder builds and removes again. An empty juce::File stands for having no source folder,
 * and webSourceFolder must return just that in the build under test.
 */
#include <gtest/gtest.h>

#include "Editor/ResourceProvider.h"

namespace
{
// Reads from the source tree at run time, through a path compiled in as VANTIRO_SOURCE_DIR, so the
// tests need that tree in place. An embedded copy that differs from its source shows up as a
// mismatch.
juce::File pageFile (const juce::String& relative)
{
    return juce::File (VANTIRO_SOURCE_DIR).getChildFile ("web").getChildFile (relative);
}

juce::MemoryBlock bytesOf (const ResourceProvider::Resource& resource)
{
    return { resource.data.data(), resource.data.size() };
}

// A page folder of a development build, next to a file it must never serve.
struct SourceFolder
{
    SourceFolder()
    {
        folder.createDirectory();
        folder.getChildFile ("ui.js").replaceWithText ("// from disk");
        // create() also makes the missing img folder, which replaceWithText does not do, so it has
        // to come first.
        folder.getChildFile ("img/PHOTO.PNG").create();
        folder.getChildFile ("img/PHOTO.PNG").replaceWithText ("png");
        folder.getChildFile ("notes.txt").replaceWithText ("text");
        folder.getChildFile ("README").replaceWithText ("readme");
        folder.getChildFile ("sub").createDirectory();
        // Lands in root beside web, exactly where /../x.js leads when resolved against the folder.
        folder.getSiblingFile ("x.js").replaceWithText ("// outside");
    }
    // Runs before the members are destroyed and takes web and x.js along with root. Deleting the
    // temporary path alone would fail on a folder that still has contents.
    ~SourceFolder() { root.deleteRecursively(); }

    // Members are initialised in this order: root takes its path from temporary and folder takes
    // its path from root, so they can't be rearranged.
    juce::TemporaryFile temporary;
    juce::File root { temporary.getFile() };
    juce::File folder { root.getChildFile ("web") };
};
}

TEST (ResourceProvider, EmbedsEveryPageFileOnce)
{
    // The names are flat, without img, fonts or juce in front. Both lists are sorted before they
    // are compared, so order is free, while a missing, extra or doubled name fails.
    const juce::StringArray expected { "index.html", "style.css", "ui.js", "juce-bridge.js", "param-ids.js",
                                       "params.js", "store.js", "dom.js", "controls.js", "eq-math.js",
                                       "eq-graph.js", "rules.js", "lists.js", "upload.js", "ir-panel.js",
                                       "presets-bar.js", "scope-history.js", "scope.js", "index.js",
                                       "check_native_interop.js", "digital-7.ttf", "background.jpg", "knob.png",
                                       "logo.png", "plate.png", "screw.png", "raster.mp4" };
    auto names = ResourceProvider::getEmbeddedFileNames();
    names.sort (false);
    auto sortedExpected = expected;
    sortedExpected.sort (false);
    EXPECT_EQ (names, sortedExpected);
}

TEST (ResourceProvider, AnswersByLastSegmentWithCaseAndTheMimeTypeOfTheName)
{
    struct Case
    {
        const char* path;
        // Path under web whose bytes the answer must equal, or empty where it is enough that there
        // is some content. A null mime marks a path that must get no answer.
        const char* file;
        const char* mime;
    };
    // The query has to be cut off before the last segment is taken: in /index.html?x=/y the last
    // slash belongs to the query, and splitting there first would look for y.
    const Case cases[] = {
        { "/", "index.html", "text/html" },
        { "/?v=3", "index.html", "text/html" },
        { "/index.html?x=/y", "index.html", "text/html" },
        { "/style.css", "style.css", "text/css" },
        { "/ui.js", "ui.js", "text/javascript" },
        { "/anything/deeper/ui.js", "ui.js", "text/javascript" },
        { "/../x.js", nullptr, nullptr },
        { "//etc/passwd", nullptr, nullptr },
        { "/../../juce-bridge.js", "juce-bridge.js", "text/javascript" },
        { "/img/logo.png", "img/logo.png", "image/png" },
        { "/img/background.jpg", "img/background.jpg", "image/jpeg" },
        { "/img/raster.mp4", "img/raster.mp4", "video/mp4" },
        { "/juce/index.js", "", "text/javascript" },
        { "/juce/check_native_interop.js", "", "text/javascript" },
        { "/fonts/digital-7.ttf", "", "font/ttf" },
        { "/Index.html", nullptr, nullptr },
        { "/favicon.ico", nullptr, nullptr },
        { "", nullptr, nullptr },
        { "index.html", nullptr, nullptr },
        { "/img/", nullptr, nullptr },
    };
    for (const auto& c : cases)
    {
        const auto resource = ResourceProvider::provideResource (c.path, juce::File());
        ASSERT_EQ (resource.has_value(), c.mime != nullptr) << c.path;
        if (! resource)
            continue;
        EXPECT_EQ (resource->mimeType, c.mime) << c.path;
        if (juce::String (c.file).isNotEmpty())
        {
            juce::MemoryBlock expected;
            pageFile (c.file).loadFileAsData (expected);
            EXPECT_TRUE (bytesOf (*resource) == expected) << c.path;
        }
        else
        {
            EXPECT_FALSE (resource->data.empty()) << c.path;
        }
    }
}

TEST (ResourceProvider, SourceFolderComesFirstAndNeverServesOutsideIt)
{
    SourceFolder source;
    struct Case
    {
        const char* path;
        const char* text;
        const char* mime;
    };
    const Case cases[] = {
        { "/ui.js", "// from disk", "text/javascript" },
        { "/img/PHOTO.PNG", "png", "image/png" },
        { "/notes.txt", "text", "application/octet-stream" },
        { "/README", "readme", "application/octet-stream" },
        { "/../x.js", nullptr, nullptr }, // outside: the embedded files have no x.js
        { "/../web/../x.js", nullptr, nullptr },
        { "//etc/passwd", nullptr, nullptr },
        { "/sub", nullptr, nullptr },     // a folder is no file
        { "/style.css", "", "text/css" }, // not on disk: the embedded copy
    };
    for (const auto& c : cases)
    {
        const auto resource = ResourceProvider::provideResource (c.path, source.folder);
        ASSERT_EQ (resource.has_value(), c.mime != nullptr) << c.path;
        if (! resource)
            continue;
        EXPECT_EQ (resource->mimeType, c.mime) << c.path;
        if (juce::String (c.text).isNotEmpty())
        {
            EXPECT_EQ (bytesOf (*resource).toString(), c.text) << c.path;
        }
    }
}

TEST (ResourceProvider, ReleaseBuildsReadNothingFromDisk)
{
    EXPECT_EQ (ResourceProvider::webSourceFolder(), juce::File());
}

TEST (ResourceProvider, MimeTypesIgnoreCase)
{
    struct Case
    {
        const char* extension;
        const char* mime;
    };
    // Extensions are given without their dot. An unknown or empty one gets
    // application/octet-stream rather than an empty type.
    const Case cases[] = {
        { "html", "text/html" },
        { "HTM", "text/html" },
        { "css", "text/css" },
        { "js", "text/javascript" },
        { "png", "image/png" },
        { "JPG", "image/jpeg" },
        { "jpeg", "image/jpeg" },
        { "svg", "image/svg+xml" },
        { "ttf", "font/ttf" },
        { "woff", "font/woff" },
        { "woff2", "font/woff2" },
        { "mp4", "video/mp4" },
        { "json", "application/json" },
        { "txt", "application/octet-stream" },
        { "", "application/octet-stream" },
        { "ico", "application/octet-stream" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ResourceProvider::getMimeTypeForExtension (c.extension), c.mime) << c.extension;
}
