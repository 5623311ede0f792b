/*
 * Turns a request path into a file's bytes and MIME type. The path loses its query and leading
 * slash, then the source folder is tried by relative path and after it the embedded copies by bare
 * file name. Both routes end in makeResource, which copies the bytes, so a result doesn't depend
 * on the buffer it came from. A name that neither route knows gives nullopt.
 */
#include "Editor/ResourceProvider.h"

#include "BuildSettings.h"
#include "VantiroPageData.h"

#include <map>

namespace ResourceProvider
{
namespace
{
Resource makeResource (const void* data, size_t size, const juce::String& extension)
{
    const auto* bytes = static_cast<const std::byte*> (data);
    return { std::vector<std::byte> (bytes, bytes + size), getMimeTypeForExtension (extension) };
}

std::optional<Resource> fromSourceFolder (const juce::String& name, const juce::File& folder)
{
    // The default File stands for having no source folder; nullopt sends the request on to the
    // embedded copies.
    if (folder == juce::File() || ! folder.isDirectory())
        return std::nullopt;

    const auto file = folder.getChildFile (name);
    // A name holding ".." or an absolute path can resolve outside the folder, so the resolved file
    // is tested, not the text of the name.
    if (! file.existsAsFile() || ! file.isAChildOf (folder))
        return std::nullopt;

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return std::nullopt;

    const auto fileName = file.getFileName();
    // "logo.png" has its last dot at 4 and gives "png"; a name without a dot gives an empty
    // extension and so the fallback type.
    const auto dot = fileName.lastIndexOfChar ('.');
    return makeResource (bytes.getData(), bytes.getSize(), dot >= 0 ? fileName.substring (dot + 1) : juce::String());
}

std::optional<Resource> fromEmbeddedCopies (const juce::String& name)
{
    // The embedded list is flat: "img/logo.png" is looked up as "logo.png", and of two entries
    // with the same original name the first in the list is served.
    const auto segment = name.fromLastOccurrenceOf ("/", false, false);

    for (int i = 0; i < VantiroPageData::namedResourceListSize; ++i)
    {
        const auto* resourceName = VantiroPageData::namedResourceList[i];
        if (segment != juce::String (VantiroPageData::getNamedResourceOriginalFilename (resourceName)))
            continue;

        int size = 0;
        const auto* data = VantiroPageData::getNamedResource (resourceName, size);
        if (data == nullptr)
            return std::nullopt;

        return makeResource (data, (size_t) size, segment.fromLastOccurrenceOf (".", false, false));
    }
    return std::nullopt;
}
}

const juce::File& webSourceFolder()
{
    // Built at the first call and kept, so the returned reference stays valid.
    static const juce::File folder = juce::String (BuildSettings::webSourceFolder).isEmpty()
                                         ? juce::File()
                                         : juce::File (BuildSettings::webSourceFolder);
    return folder;
}

std::optional<Resource> provideResource (const juce::String& path)
{
    return provideResource (path, webSourceFolder());
}

std::optional<Resource> provideResource (const juce::String& path, const juce::File& sourceFolder)
{
    const auto withoutQuery = path.upToFirstOccurrenceOf ("?", false, false);
    // "/" becomes "index.html" and "/img/logo.png?v=2" becomes "img/logo.png". A path without a
    // slash comes out empty and is refused below.
    const auto name = withoutQuery == "/" ? juce::String ("index.html")
                                          : withoutQuery.fromFirstOccurrenceOf ("/", false, false);
    if (name.isEmpty())
        return std::nullopt;

    // The folder goes first, so an edited page file takes precedence over its embedded copy.
    if (auto resource = fromSourceFolder (name, sourceFolder))
        return resource;

    return fromEmbeddedCopies (name);
}

juce::String getMimeTypeForExtension (const juce::String& extension)
{
    // A function-local static: built once, also when the first calls come from several threads.
    static const std::map<juce::String, juce::String> mimeTypes {
        { "html", "text/html" }, { "htm", "text/html" }, { "css", "text/css" }, { "js", "text/javascript" }, { "png", "image/png" }, { "jpg", "image/jpeg" }, { "jpeg", "image/jpeg" }, { "svg", "image/svg+xml" }, { "ttf", "font/ttf" }, { "woff", "font/woff" }, { "woff2", "font/woff2" }, { "mp4", "video/mp4" }, { "json", "application/json" }
    };

    const auto entry = mimeTypes.find (extension.toLowerCase());
    return entry != mimeTypes.end() ? entry->second : juce::String ("application/octet-stream");
}

juce::StringArray getEmbeddedFileNames()
{
    juce::StringArray names;
    for (int i = 0; i < VantiroPageData::namedResourceListSize; ++i)
        names.add (VantiroPageData::getNamedResourceOriginalFilename (VantiroPageData::namedResourceList[i]));
    return names;
}
}
